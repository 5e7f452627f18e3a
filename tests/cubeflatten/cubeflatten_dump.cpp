// Writes what cubeflatten makes of a fixed random cube, with w = 512 over the whole picture and w = 256
// over a grid 256 wide, to standard output, for the comparison of the 32-bit and 64-bit builds.
#include <cstdio>

#include "support/cube_fixtures.h"
#include "support/test_support.h"

int main() {
  rs::Context context(3);
  rs::Script script = rs::Script::load(context, rs_test::library("cubeflatten"));
  rs::Allocation cube = cube_test::make_picture(cube_test::kCubePicture, cube_test::kCubePicture);
  rs_test::fill_random(cube, 41);
  script.bind("rsAllocationIn", cube);
  for (uint32_t width : {512u, 256u}) {
    script.set<uint32_t>("w", width);
    rs::Allocation out = cube_test::make_picture(width, cube_test::kCubePicture);
    script.launch("root", nullptr, &out, {.random_cut_seed = width});
    const auto bytes = rs_test::contents(out);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  return 0;
}
