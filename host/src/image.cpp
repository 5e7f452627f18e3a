#include "rsimage/image.h"

#include <new>
#include <string>

#include "rsimage/error.h"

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

}  // namespace rsimage
