// The image data chunks (IDAT) of a PNG: the rows filtered and deflated in bands, on a pool when there
// is more than one band, and joined into one zlib stream (png_deflate.h).
#pragma once

#include "files/png_layout.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/png_write.h"
#include "rsimage/image.h"
#include "rsimage/progress.h"

namespace rsimage::detail {

// The rows of a band: `requested`, or for 0 about 512 KiB of filtered bytes, whole rows, at least one.
uint32_t png_band_rows(uint32_t width, unsigned pixel_bytes, uint32_t height, uint32_t requested);

// Writes the image data of `image` in the colour type of `png` (png_layout.h) as IDAT chunks, one a
// band, with the options' level (already checked) and pool. `progress` hears of the rows written, on the
// calling thread.
void write_png_image_data(ByteSink& sink, const Image& image, const PngLayout& png, const PngWriteOptions& options,
                          const Progress& progress);

}  // namespace rsimage::detail
