// A JPEG stream coded in bands on several threads, joined with restart markers.
#pragma once

#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/row_source.h"
#include "rsimage/jpeg/encode.h"

namespace rsimage::detail {

// The height of the bands of an image: `requested` rows, refused with an rsimage::Error when it is not a
// positive multiple of 8 or its bands hold more units than a restart interval can count, or for 0 the
// encoder's choice: enough bands to keep `threads` threads busy, small enough to bound the memory.
uint32_t restart_band_rows(uint32_t width, uint32_t height, uint32_t requested, unsigned threads);

// Encodes the image (options already checked) as bands of `band_rows` rows, each one restart interval.
void encode_in_bands(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options,
                     uint32_t width, uint32_t height, uint32_t band_rows);

}  // namespace rsimage::detail
