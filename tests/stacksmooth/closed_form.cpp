/*
 * Computes a reference blur by summing the whole window afresh for each colour channel, with one
 * index function letting rows and columns share the loops.
 */
#include "stacksmooth/closed_form.h"

#include <algorithm>
#include <bit>

namespace stacksmooth_test {

namespace {

struct Normaliser {
  uint64_t mul;
  uint32_t shr;
};

// 1 / (r + 1)^2 as a multiply and shift: shr = floor(log2((r + 1)^2)) + 9, mul = 2^shr / (r + 1)^2
// rounded up.
Normaliser normaliser(uint32_t radius) {
  const uint64_t weights = uint64_t{radius + 1} * (radius + 1);
  const uint32_t shr = static_cast<uint32_t>(std::bit_width(weights)) - 1 + 9;
  // Radius 2 gives weights 9, shr 12 and mul 456: a uniform 255 sums to 2295 and comes back as
  // 255, where a mul rounded down to 455 would give 254.
  return {((uint64_t{1} << shr) + weights - 1) / weights, shr};
}

}  // namespace

std::vector<Pixel> closed_form(const std::vector<Pixel>& image, uint32_t width, uint32_t height,
                               uint32_t radius, bool columns) {
  const Normaliser norm = normaliser(radius);
  const uint32_t lines = columns ? width : height;
  const uint32_t length = columns ? height : width;
  auto at = [&](uint32_t line, int64_t i) -> size_t {
    return columns ? static_cast<size_t>(i) * width + line : static_cast<size_t>(line) * width + i;
  };
  // Starting from a copy carries alpha through, and sums never read blurred pixels.
  std::vector<Pixel> out = image;
  const int64_t r = radius;
  for (uint32_t line = 0; line < lines; ++line) {
    for (int64_t y = 0; y < length; ++y) {
      const Pixel& centre = image[at(line, y)];
      for (int c = 0; c < 3; ++c) {
        uint64_t sum = 0;
        for (int64_t k = -r; k <= r; ++k) {
          // At y = 0 with radius 2 and length 5 this reads 0, 0, 0, 1, 2, weighted 1, 2, 3, 2, 1.
          const int64_t i = std::clamp<int64_t>(y + k, 0, length - 1);
          sum += static_cast<uint64_t>(r + 1 - (k < 0 ? -k : k)) * image[at(line, i)][c];
        }
        const uint64_t value = (sum * norm.mul) >> norm.shr;
        out[at(line, y)][c] = static_cast<uint8_t>(std::min<uint64_t>(value, centre[3]));
      }
    }
  }
  return out;
}

}  // namespace stacksmooth_test
