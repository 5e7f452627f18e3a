/*
 * Copies pixels row by row between an Image and a 2-D allocation of 4-byte elements, applying an
 * optional conversion to the copy, so the source keeps its values in both directions.
 */
#include "image_transfer.h"

#include <cstring>
#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

rs::Allocation to_allocation(const Image& image, std::string_view operation, PixelConversion convert) {
  if (uint64_t{image.width} * image.height * 4 > (uint64_t{1} << 32))
    throw Error(std::string(operation) + ": an image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels is 4 GiB or more, beyond what the libraries address");
  // The runtime's own error is rethrown as Error with the operation's name in front, so callers
  // handle one type.
  rs::Allocation allocation = [&] {
    try {
      return rs::Allocation::create_2d(4, image.width, image.height);
    } catch (const rs::Error& error) {
      throw Error(std::string(operation) + ": " + error.what());
    }
  }();
  const size_t row_bytes = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    // Each row's address is asked for separately, so the allocation's rows need not lie end to
    // end.
    std::memcpy(allocation.row(y), image.row(y).data(), row_bytes);
    if (convert) {
      Pixel* row = reinterpret_cast<Pixel*>(allocation.row(y));
      for (uint32_t x = 0; x < image.width; ++x) row[x] = convert(row[x]);
    }
  }
  return allocation;
}

Image to_image(const rs::Allocation& allocation, PixelConversion convert) {
  Image image(allocation.width(), allocation.height());
  const size_t row_bytes = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) std::memcpy(image.row(y).data(), allocation.row(y), row_bytes);
  // Pixels are converted in the new image, after all rows have arrived.
  if (convert)
    for (Pixel& p : image.pixels) p = convert(p);
  return image;
}

}  // namespace rsimage::detail
