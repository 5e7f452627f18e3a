// JPEG encoding through the encoder library, stripe by stripe.
//
// encode_jpeg pulls rows from a row source one stripe at a time, pads each stripe to whole 8 x 8 blocks by
// repeating the last column and (in the last stripe) the last row, converts, transforms and codes it, and
// hands the write buffer's bytes to the sink after every stripe. Memory is proportional to one stripe,
// never to the image. The stream is the same for every stripe height.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/progress.h"
#include "rsimage/row_source.h"

namespace rsimage {

struct EncodeOptions {
  int quality = 80;                    // 1..100
  uint32_t stripe_rows = 64;           // a multiple of 8
  std::optional<std::string> comment;  // the library's built-in text when absent; at most 65533 bytes
  Progress progress;                   // rows encoded of the image's rows
};

// Throws rsimage::Error for options out of range, an image with a side of 0 or above 65535, and any
// failure of the source or the sink.
void encode_jpeg(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options = {});

}  // namespace rsimage
