// Writes what both kernels of cubegrade make of a fixed random image and cube, at several intensities
// (some outside 0..255), to standard output, for the comparison of the 32-bit and 64-bit builds.
#include <cstdio>

#include "support/cube_fixtures.h"
#include "support/test_support.h"

int main() {
  rs::Context context(3);
  rs::Script script = rs::Script::load(context, rs_test::library("cubegrade"));
  rs::Allocation image = cube_test::make_picture(123, 45);
  rs::Allocation cube = cube_test::make_picture(cube_test::kCubePicture, cube_test::kCubePicture);
  rs_test::fill_random(image, 31);
  rs_test::fill_random(cube, 32);
  for (const char* kernel : {"root", "approximated"})
    for (int16_t alpha : {0, 1, 127, 254, 255, -7, 999}) {
      const auto bytes = rs_test::contents(cube_test::grade(script, kernel, image, cube, alpha));
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
  return 0;
}
