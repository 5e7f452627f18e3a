/*
 * Hands out an image's rows in order; copying reads and the in-memory pointer share one cursor.
 */
#include "rsimage/row_source.h"

#include <algorithm>
#include <string>

#include "rsimage/error.h"

namespace rsimage {

void ImageRowSource::read_row(std::span<Pixel> row) {
  if (next_ >= image_.height) throw Error("all " + std::to_string(image_.height) + " rows have been read");
  const std::span<const Pixel> source = image_.row(next_++);
  // Copies the shorter length; extra pixels in `row` stay untouched.
  std::copy_n(source.begin(), std::min(source.size(), row.size()), row.begin());
}

const Pixel* ImageRowSource::rows_in_memory() const {
  return image_.pixels.data() + size_t{next_} * image_.width;
}

}  // namespace rsimage
