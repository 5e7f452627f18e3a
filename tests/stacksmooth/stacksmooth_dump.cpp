// Writes the stack blur of fixed random images to standard output: rows, columns and both, for radii
// across the tables and above them. The 32-bit and the 64-bit builds must write the same bytes.
#include <cstdio>

#include "support/blur_driver.h"
#include "support/test_support.h"

using namespace stacksmooth_test;

int main() {
  rs::Context context(3);
  Blurrer blurrer(context);
  const uint32_t sizes[][2] = {{67, 41}, {300, 7}, {5, 290}};
  const uint32_t radii[] = {0, 1, 2, 9, 25, 128, 254, 255, 4000};
  uint64_t seed = 0;
  for (const auto& size : sizes) {
    for (const uint32_t radius : radii) {
      for (int pass = 0; pass < 3; ++pass) {
        const rs::Allocation image = make_image(size[0], size[1]);
        rs_test::fill_random(image, ++seed);
        if (pass == 0) blurrer.rows(image, radius);
        if (pass == 1) blurrer.columns(image, radius);
        if (pass == 2) blurrer.both(image, radius);
        const std::vector<Pixel> pixels = pixels_of(image);
        std::fwrite(pixels.data(), sizeof(Pixel), pixels.size(), stdout);
      }
    }
  }
  return 0;
}
