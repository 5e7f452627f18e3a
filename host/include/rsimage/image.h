// An RGBA image in host memory: 8-bit R, G, B, A per pixel, rows packed top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rsimage {

// Byte for byte the pixel element of the compute libraries: R, G, B, A.
struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4);

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Pixel> pixels;  // width * height, row after row

  Image() = default;
  // An image of the given size with every pixel set to `fill`. Throws rsimage::Error when the pixels
  // cannot be held in memory.
  Image(uint32_t width, uint32_t height, Pixel fill = {});

  Pixel& at(uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Pixel& at(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  std::span<Pixel> row(uint32_t y) { return {pixels.data() + static_cast<size_t>(y) * width, width}; }
  std::span<const Pixel> row(uint32_t y) const {
    return {pixels.data() + static_cast<size_t>(y) * width, width};
  }
  size_t pixel_count() const { return static_cast<size_t>(width) * height; }

  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace rsimage
