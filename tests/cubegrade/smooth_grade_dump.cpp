// Writes what the smooth grade's pixel loop makes of fixed random tables and pixels, both interpolations
// at several intensities, and the axis words of the tables' domains, to standard output, for the
// comparison of every target's build.
#include <cstdio>

#include "smooth_grade_tables.h"

RS_LANES_AT_LOAD

int main() {
  const std::vector<uint8_t> pixels = smooth_test::random_pixels(20000, 21);
  std::vector<uint8_t> out(pixels.size());
  for (smooth_test::Table& table : smooth_test::tables()) {
    std::fwrite(table.axes.data(), sizeof(uint32_t), table.axes.size(), stdout);
    for (const bool trilinear : {false, true})
      for (const int32_t weight : {256, 1, 77, 255}) {
        table.view.trilinear = trilinear;
        table.view.weight = weight;
        rsimage::detail::smooth_grade_run(table.view, pixels.data(), out.data(), 20000);
        std::fwrite(out.data(), 1, out.size(), stdout);
      }
  }
  return 0;
}
