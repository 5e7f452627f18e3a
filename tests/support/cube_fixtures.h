// Pictures and cubes for the colour cube tests. The tiled layout is written out here from its definition,
// independently of the libraries: levels (r, g, b) lie at column (b mod 8) * 64 + r, row (b div 8) * 64 + g.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <utility>

#include "rs/runtime.h"

namespace cube_test {

struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
static_assert(sizeof(Pixel) == 4);

inline void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << +p.r << ", " << +p.g << ", " << +p.b << ", " << +p.a << ")";
}

constexpr uint32_t kCubePicture = 512;  // width and height of a cube in the tiled layout

inline uint32_t tiled_column(uint32_t r, uint32_t b) { return (b % 8) * 64 + r; }
inline uint32_t tiled_row(uint32_t g, uint32_t b) { return (b / 8) * 64 + g; }

// A pixel picture whose rows carry some padding, so that a kernel that ignores the stride shows it.
inline rs::Allocation make_picture(uint32_t width, uint32_t height) {
  return rs::Allocation::create_2d(sizeof(Pixel), width, height, width * sizeof(Pixel) + 12);
}

// Sets the entry at levels (r, g, b) of a tiled cube to entry(r, g, b) for every level.
template <typename Entry>
void fill_cube(const rs::Allocation& cube, Entry entry) {
  for (uint32_t b = 0; b < 64; ++b)
    for (uint32_t g = 0; g < 64; ++g)
      for (uint32_t r = 0; r < 64; ++r) cube.at<Pixel>(tiled_column(r, b), tiled_row(g, b)) = entry(r, g, b);
}

// The element at (column, row) of a position-coded picture names its own position: the low bytes of
// column and row in R and G, their ninth bits in B, and a fixed A.
inline Pixel position_code(uint32_t column, uint32_t row) {
  return Pixel{static_cast<uint8_t>(column), static_cast<uint8_t>(row),
               static_cast<uint8_t>((column >> 8) | (row >> 8) << 1), 0x5a};
}

inline std::pair<uint32_t, uint32_t> decode_position(Pixel p) {
  return {p.r | (p.b & 1u) << 8, p.g | (p.b >> 1 & 1u) << 8};
}

inline void fill_position_code(const rs::Allocation& picture) {
  for (uint32_t row = 0; row < picture.height(); ++row)
    for (uint32_t column = 0; column < picture.width(); ++column)
      picture.at<Pixel>(column, row) = position_code(column, row);
}

// Grades `image` through `cube` with one kernel of a loaded cubegrade into a new picture of the image's size.
inline rs::Allocation grade(rs::Script& script, std::string_view kernel, const rs::Allocation& image,
                            const rs::Allocation& cube, int16_t alpha, const rs::LaunchOptions& options = {}) {
  script.bind("rsAllocationIn", image);
  script.bind("rsAllocationLut", cube);
  script.set<int16_t>("alpha", alpha);
  rs::Allocation out = make_picture(image.width(), image.height());
  script.launch(kernel, nullptr, &out, options);
  return out;
}

}  // namespace cube_test
