// The row filters of PNG for 8-bit samples, and the choice among them that common writers make for
// truecolour images: each row takes the filter whose bytes, read as signed values, have the smallest sum
// of magnitudes, the first of None, Sub, Up, Average and Paeth on a tie.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rsimage::detail {

enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Filters `row` (`bytes` bytes of pixels of `pixel_bytes` bytes each, 1 to 4) with `filter` into `out`
// (`bytes` bytes; the filter type byte is not written). `above` is the unfiltered row before it, all
// zeros for the first row of the image. `out` may not overlap the rows.
void apply_png_filter(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
                      unsigned pixel_bytes, uint8_t* out);

// The filter of least sum, as above.
PngFilter choose_png_filter(const uint8_t* row, const uint8_t* above, size_t bytes, unsigned pixel_bytes);

// A filtered row as it goes into the image data: the chosen filter's type byte, then the filtered bytes
// (`bytes` + 1 in all). With `adaptive` false every row takes None.
void filter_png_row(const uint8_t* row, const uint8_t* above, size_t bytes, unsigned pixel_bytes, bool adaptive,
                    uint8_t* out);

}  // namespace rsimage::detail
