// cubegrade loaded through the runtime: which cube entries each kernel reads, how `root` blends the two
// blue neighbours, the intensity blend with its clamped `alpha`, and launches in place, cut at random and
// spread over threads.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/cube_fixtures.h"
#include "support/test_support.h"

namespace {

using cube_test::grade;
using cube_test::kCubePicture;
using cube_test::make_picture;
using cube_test::Pixel;
using cube_test::tiled_column;
using cube_test::tiled_row;

constexpr std::string_view kKernels[] = {"root", "approximated"};

class CubeGrade : public ::testing::Test {
 protected:
  rs::Context context{2};
  rs::Script script = rs::Script::load(context, rs_test::library("cubegrade"));
};

void fill(const rs::Allocation& picture, Pixel value) {
  for (uint32_t y = 0; y < picture.height(); ++y)
    for (uint32_t x = 0; x < picture.width(); ++x) picture.at<Pixel>(x, y) = value;
}

// With one colour in every cube entry both kernels grade to that colour, so what is left is the intensity
// blend s + ((t - s) * (alpha + 1)) >> 8, with alpha outside 0..255 taken as the nearer end.
TEST_F(CubeGrade, IntensityBlendsTheSourceWithTheCubeColour) {
  EXPECT_EQ(script.get<int16_t>("alpha"), 0);
  struct Case {
    int16_t alpha;
    uint8_t source, cube, expected;
  };
  const Case cases[] = {
      {255, 10, 200, 200}, {255, 200, 10, 10},                             // the cube colour exactly
      {0, 100, 50, 99},    {0, 50, 100, 50},   {0, 255, 0, 254}, {0, 7, 7, 7},  // 0 is no pass-through
      {127, 0, 255, 127},  {127, 255, 0, 127},
      {-1, 100, 50, 99},   {-32768, 0, 255, 0},                            // below 0 counts as 0
      {256, 0, 255, 255},  {300, 255, 0, 0},   {32767, 0, 255, 255},       // above 255 as 255
  };
  rs::Allocation image = make_picture(3, 2);
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  for (const Case& c : cases) {
    fill(image, Pixel{c.source, c.source, c.source, 77});
    fill(cube, Pixel{c.cube, c.cube, c.cube, 9});
    for (std::string_view kernel : kKernels) {
      const rs::Allocation out = grade(script, kernel, image, cube, c.alpha);
      for (uint32_t y = 0; y < out.height(); ++y)
        for (uint32_t x = 0; x < out.width(); ++x)
          ASSERT_EQ(out.at<Pixel>(x, y), (Pixel{c.expected, c.expected, c.expected, 255}))
              << kernel << ", alpha " << c.alpha << ", source " << +c.source << ", cube " << +c.cube;
    }
  }
}

// Every element of the cube picture names its own position, so at full intensity the result says which
// entry was read. `root` reads one entry twice when the blue fraction is 0, and only blue level 63 for
// blue 252..255: the picture has rows beyond the cube, where a read of level 64 would land.
TEST_F(CubeGrade, KernelsReadTheEntryAtThePixelsLevels) {
  struct Case {
    Pixel source;
    uint32_t column, row;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0},           {{255, 255, 255, 0}, 511, 511}, {{0, 0, 4, 0}, 64, 0},
      {{0, 0, 32, 0}, 0, 64},         {{3, 3, 3, 0}, 0, 0},           {{9, 14, 0, 0}, 2, 3},
      {{255, 0, 0, 0}, 63, 0},        {{0, 255, 0, 0}, 0, 63},        {{130, 66, 101, 0}, 96, 208},
      {{0, 0, 252, 0}, 448, 448},     {{0, 0, 253, 0}, 448, 448},     {{0, 0, 254, 0}, 448, 448},
      {{0, 0, 255, 0}, 448, 448},     {{100, 200, 253, 0}, 473, 498},
  };
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture + 64);
  cube_test::fill_position_code(cube);
  rs::Allocation image = make_picture(std::size(cases), 1);
  for (size_t i = 0; i < std::size(cases); ++i) image.at<Pixel>(i, 0) = cases[i].source;
  for (std::string_view kernel : kKernels) {
    const rs::Allocation out = grade(script, kernel, image, cube, 255);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Pixel source = cases[i].source;
      if (kernel == "root" && source.b % 4 != 0 && source.b < 252) continue;  // a blend of two entries
      const Pixel expected = cube_test::position_code(cases[i].column, cases[i].row);
      EXPECT_EQ(out.at<Pixel>(i, 0), (Pixel{expected.r, expected.g, expected.b, 255}))
          << kernel << " of "  << ::testing::PrintToString(source);
    }
  }
}

// root: q = lo + (fraction * (hi - lo)) / 4 per component, truncated towards zero, with the blue fraction
// as the weight of red and green as well. The sources' red and green fractions differ from the blue one.
TEST_F(CubeGrade, RootBlendsTheTwoBlueNeighboursInQuarters) {
  struct Case {
    Pixel lo, hi;
    uint8_t fraction;
    Pixel expected;
  };
  const Case cases[] = {
      {{0, 0, 100, 0}, {0, 0, 95, 0}, 3, {0, 0, 97, 255}},  // 100 + (3 * -5) / 4 is 97, not 96
      {{10, 200, 95, 0}, {20, 100, 100, 0}, 3, {17, 125, 98, 255}},
      {{255, 0, 0, 0}, {0, 255, 255, 0}, 1, {192, 63, 63, 255}},
      {{7, 9, 1, 0}, {8, 6, 2, 0}, 2, {7, 8, 1, 255}},
      {{40, 40, 40, 0}, {80, 0, 200, 0}, 0, {40, 40, 40, 255}},  // fraction 0: the lower entry alone
  };
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  rs::Allocation image = make_picture(std::size(cases), 1);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const uint32_t r = 3 + i, g = 10 + 5 * i, b = 2 + 9 * i;  // distinct entries for every case
    cube.at<Pixel>(tiled_column(r, b), tiled_row(g, b)) = cases[i].lo;
    cube.at<Pixel>(tiled_column(r, b + 1), tiled_row(g, b + 1)) = cases[i].hi;
    image.at<Pixel>(i, 0) = Pixel{static_cast<uint8_t>(4 * r + 1), static_cast<uint8_t>(4 * g + 2),
                                  static_cast<uint8_t>(4 * b + cases[i].fraction), 0};
  }
  const rs::Allocation out = grade(script, "root", image, cube, 255);
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out.at<Pixel>(i, 0), cases[i].expected) << "case " << i;
}

// An identity cube whose entries hold their own levels times 4: `approximated` keeps the top six bits of
// every component, and `root` interpolates blue back to its exact value up to the top level, 252.
TEST_F(CubeGrade, IdentityCubeTimesFourKeepsTheTopSixBits) {
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  cube_test::fill_cube(cube, [](uint32_t r, uint32_t g, uint32_t b) {
    return Pixel{static_cast<uint8_t>(4 * r), static_cast<uint8_t>(4 * g), static_cast<uint8_t>(4 * b), 0};
  });
  rs::Allocation image = make_picture(256, 256);  // every value in every component
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x)
      image.at<Pixel>(x, y) = Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                    static_cast<uint8_t>(x + 3 * y), static_cast<uint8_t>(x ^ y)};
  const rs::Allocation approximated = grade(script, "approximated", image, cube, 255);
  const rs::Allocation root = grade(script, "root", image, cube, 255);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const Pixel p = image.at<Pixel>(x, y);
      const uint8_t r = p.r & ~3, g = p.g & ~3;
      ASSERT_EQ(approximated.at<Pixel>(x, y), (Pixel{r, g, static_cast<uint8_t>(p.b & ~3), 255}))
          << "approximated of " << ::testing::PrintToString(p);
      ASSERT_EQ(root.at<Pixel>(x, y), (Pixel{r, g, std::min<uint8_t>(p.b, 252), 255}))
          << "root of " << ::testing::PrintToString(p);
    }
}

TEST_F(CubeGrade, LaunchOutputMayBeTheSourceImage) {
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  rs_test::fill_random(cube, 5);
  for (std::string_view kernel : kKernels) {
    rs::Allocation image = make_picture(97, 41);
    rs_test::fill_random(image, 6);
    const rs::Allocation apart = grade(script, kernel, image, cube, 200);
    script.launch(kernel, nullptr, &image);
    EXPECT_EQ(rs_test::contents(image), rs_test::contents(apart)) << kernel;
  }
}

// Random sources and cube alphas too: every result is opaque, whatever the launch cut or thread count.
TEST(CubeGradeLaunch, ResultsDoNotDependOnCutOrThreads) {
  rs::Allocation image = make_picture(301, 77);
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  rs_test::fill_random(image, 21);
  rs_test::fill_random(cube, 22);
  for (std::string_view kernel : kKernels) {
    rs::Context single(1);
    rs::Script one = rs::Script::load(single, rs_test::library("cubegrade"));
    const rs::Allocation reference = grade(one, kernel, image, cube, 90);
    for (uint32_t y = 0; y < reference.height(); ++y)
      for (uint32_t x = 0; x < reference.width(); ++x) ASSERT_EQ(reference.at<Pixel>(x, y).a, 255);
    for (unsigned threads : rs_test::thread_counts()) {
      rs::Context context(threads);
      rs::Script script = rs::Script::load(context, rs_test::library("cubegrade"));
      for (uint64_t seed : {1, 2, 3}) {
        const rs::Allocation out = grade(script, kernel, image, cube, 90, {.random_cut_seed = seed});
        EXPECT_EQ(rs_test::contents(out), rs_test::contents(reference))
            << kernel << ", " << threads << " threads, cut " << seed;
      }
    }
  }
}

}  // namespace
