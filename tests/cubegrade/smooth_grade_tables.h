// Random prepared tables and pixels for the smooth grade's pixel loop (host/src/operations/
// smooth_grade_rows.h), which the lanes test and the cross-target dump share.
#pragma once

#include <cstdint>
#include <vector>

#include "operations/smooth_grade_rows.h"
#include "support/test_support.h"

namespace smooth_test {

// A table of `size` points per axis with random entries (every component 2..1022) and the axis words of
// the domain low..high on every axis, owning what its view points at (on the heap, so that moving a
// table leaves the view valid).
struct Table {
  std::vector<uint32_t> entries, axes;
  rsimage::detail::SmoothTable view;

  Table(uint32_t size, double low, double high, uint64_t seed) : entries(size_t{size} * size * size), axes(3 * 256) {
    rs_test::Random random(seed);
    for (uint32_t& e : entries)
      e = (random.below(1021) + 2) | (random.below(1021) + 2) << 10 | (random.below(1021) + 2) << 20;
    for (uint32_t axis = 0; axis < 3; ++axis) {
      rsimage::detail::smooth_grade_place_axis(size, low, high, 2 - axis, &axes[256 * axis]);
      view.axes[axis] = &axes[256 * axis];
    }
    view.entries = entries.data();
    view.size = size;
  }
};

// Tables of the sizes and domains the loop meets: the smallest, odd sizes, the largest, a narrow and a
// shifted domain (which clamp and leave fractions of every value).
inline std::vector<Table> tables() {
  std::vector<Table> all;
  all.emplace_back(2, 0.0, 1.0, 1);
  all.emplace_back(3, 0.0, 1.0, 2);
  all.emplace_back(17, 0.1, 0.8, 3);
  all.emplace_back(33, -0.25, 1.5, 4);
  all.emplace_back(256, 0.0, 1.0, 5);
  return all;
}

inline std::vector<uint8_t> random_pixels(size_t count, uint64_t seed) {
  rs_test::Random random(seed);
  std::vector<uint8_t> bytes(4 * count);
  for (uint8_t& b : bytes) b = random.byte();
  // Some pixels on the grid's edges and corners: 0 and 255 in every component.
  for (size_t i = 0; i < count; i += 7)
    for (int c = 0; c < 3; ++c) bytes[4 * i + c] = (i >> c & 1) ? 255 : 0;
  return bytes;
}

}  // namespace smooth_test
