// Implements image_transfer.h: a host image adopted as a 2-D allocation after the size checks, and the
// row bands of about 256 KiB in which the host's own per-pixel work is spread over the pool.
#include "operations/image_transfer.h"

#include <algorithm>
#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

constexpr size_t kBandPixels = size_t{1} << 16;  // 256 KiB

}  // namespace

void require_addressable(const Image& image, std::string_view operation) {
  if (uint64_t{image.width} * image.height * 4 > (uint64_t{1} << 32))
    throw Error(std::string(operation) + ": an image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels is 4 GiB or more, beyond what the libraries address");
}

rs::Allocation adopt(Image& image, std::string_view operation) {
  require_whole_pixels(image, operation);
  require_addressable(image, operation);
  try {
    return rs::Allocation::adopt_2d(image.pixels.data(), 4, image.width, image.height, 0);
  } catch (const rs::Error& error) {
    throw Error(std::string(operation) + ": " + error.what());
  }
}

rs::Allocation adopt(const Image& image, std::string_view operation) {
  return adopt(const_cast<Image&>(image), operation);
}

Image output_like(const Image& image) { return Image::uninitialised(image.width, image.height); }

void for_row_bands(const rs::Context& context, const Image& image,
                   const std::function<void(uint32_t begin, uint32_t end)>& work) {
  if (image.height == 0) return;
  const uint32_t rows = static_cast<uint32_t>(std::clamp<size_t>(kBandPixels / std::max(image.width, 1u), 1, image.height));
  const size_t bands = (size_t{image.height} + rows - 1) / rows;
  context.parallel(bands, [&](size_t band) {
    const uint32_t begin = static_cast<uint32_t>(band * rows);
    work(begin, std::min(image.height, begin + rows));
  });
}

}  // namespace rsimage::detail
