#include "rsimage/image.h"

#include <algorithm>
#include <new>
#include <string>

#include "rsimage/error.h"
#include "rsimage/row_source.h"

namespace rsimage {

Image::Image(uint32_t width, uint32_t height, Pixel fill) : width(width), height(height) {
  const uint64_t count = uint64_t{width} * height;
  try {
    pixels.assign(static_cast<size_t>(count), fill);
  } catch (const std::bad_alloc&) {
    throw Error("an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                std::to_string(count * 4 >> 20) + " MiB) does not fit in memory");
  }
}

void ImageRowSource::read_row(std::span<Pixel> row) {
  if (next_ >= image_.height) throw Error("all " + std::to_string(image_.height) + " rows have been read");
  const std::span<const Pixel> source = image_.row(next_++);
  std::copy_n(source.begin(), std::min(source.size(), row.size()), row.begin());
}

}  // namespace rsimage
