// cubegrade on runs of every length that its lanes treat differently (a few cells in the scalar tail, one
// or more whole steps of four or eight cells, steps and a tail), each pixel against the blend written out
// from its definition: the 16-bit lanes' product of the colour difference and the intensity weight needs
// 17 bits with its sign, which the weights 1, 128, 129, 255 and 256 and random colours reach.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/cube_fixtures.h"
#include "support/lanes_agreement.h"
#include "support/run_lengths.h"
#include "support/test_support.h"

namespace {

using cube_test::Pixel;

// Component c of the graded pixel: t between the two cube entries (the quotient truncated towards zero),
// then s + floor((t - s) x weight / 256).
uint8_t blend(int s, int lo, int hi, int quarters, int weight) {
  const int t = lo + (hi - lo) * quarters / 4;
  const int product = (t - s) * weight;
  const int quotient = product >= 0 ? product / 256 : -((-product + 255) / 256);
  return static_cast<uint8_t>(s + quotient);
}

Pixel expected(const rs::Allocation& cube, Pixel p, bool root, int weight) {
  const auto entry = [&](uint32_t b) {
    return cube.at<Pixel>(cube_test::tiled_column(p.r >> 2, b), cube_test::tiled_row(p.g >> 2, b));
  };
  const uint32_t lower = p.b >> 2;
  const uint32_t upper = root ? std::min<uint32_t>(63, (p.b + 3) >> 2) : lower;
  const int quarters = root ? p.b & 3 : 0;
  const Pixel lo = entry(lower), hi = entry(upper);
  return Pixel{blend(p.r, lo.r, hi.r, quarters, weight), blend(p.g, lo.g, hi.g, quarters, weight),
               blend(p.b, lo.b, hi.b, quarters, weight), 255};
}

TEST(CubeGradeRuns, EveryRunLengthBlendsAsTheClosedForm) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("cubegrade"));
  rs::Allocation cube = cube_test::make_picture(cube_test::kCubePicture, cube_test::kCubePicture);
  rs_test::fill_random(cube, 31);
  uint64_t seed = 100;
  for (const bool root : {true, false}) {
    for (const uint32_t length : rs_test::kRunLengths) {
      for (const uint32_t start : {0u, 3u}) {  // runs that begin on and off a multiple of the step
        rs::Allocation image = cube_test::make_picture(start + length, 8);
        for (const int16_t alpha : {0, 1, 127, 128, 254, 255}) {
          rs_test::fill_random(image, ++seed);
          const rs::Allocation out = cube_test::grade(script, root ? "root" : "approximated", image, cube, alpha,
                                                      {.x = rs::Range{start, start + length},
                                                       .run_length = rs::LaunchOptions::kWholeRows});
          for (uint32_t y = 0; y < image.height(); ++y)
            for (uint32_t x = start; x < start + length; ++x)
              ASSERT_EQ(out.at<Pixel>(x, y), expected(cube, image.at<Pixel>(x, y), root, alpha + 1))
                  << (root ? "root" : "approximated") << ", runs of " << length << " from " << start << ", alpha "
                  << alpha << ", cell (" << x << ", " << y << ") of " << ::testing::PrintToString(image.at<Pixel>(x, y));
        }
      }
    }
  }
}

// Both kernels on the build as it ships against the portable one, through one cube of random entries, at
// intensities that reach both ends of the blend.
TEST(CubeGradeRuns, BothKernelsGiveThePortableBitsForEveryRun) {
  rs::Context context;
  rs::Script shipping = rs::Script::load(context, rs_test::library_build("cubegrade", ""));
  rs::Script portable = rs::Script::load(context, rs_test::library_build("cubegrade", "portable"));
  const rs::Allocation cube = cube_test::make_picture(cube_test::kCubePicture, cube_test::kCubePicture);
  rs_test::fill_random(cube, 32);
  for (const char* kernel : {"root", "approximated"}) {
    const rs_test::LanesKernel grade{
        .kernel = kernel,
        .widest = 8,
        .widths = {19, 40},
        .rows = 2,
        .prepare = [&](rs::Script& script, uint32_t width, uint64_t seed) {
          const rs::Allocation image = cube_test::make_picture(width, 2);
          rs_test::fill_random(image, seed);
          script.bind("rsAllocationIn", image);
          script.bind("rsAllocationLut", cube);
          constexpr int16_t kAlphas[] = {0, 1, 127, 128, 254, 255};
          script.set<int16_t>("alpha", kAlphas[seed % std::size(kAlphas)]);
          rs_test::LanesLaunch launch{.out = cube_test::make_picture(width, 2)};
          rs_test::fill_random(launch.out, ~seed);
          return launch;
        }};
    EXPECT_TRUE(rs_test::lanes_agree(shipping, portable, grade));
  }
}

}  // namespace
