// cubeflatten loaded through the runtime: which tiled entry each cell receives, the whole cube in the
// linear layout, the variables that play no part, a width of 0, and launches cut at random and spread
// over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "support/cube_fixtures.h"
#include "support/test_support.h"

namespace {

using cube_test::kCubePicture;
using cube_test::make_picture;
using cube_test::Pixel;

class CubeFlatten : public ::testing::Test {
 protected:
  rs::Context context{2};
  rs::Script script = rs::Script::load(context, rs_test::library("cubeflatten"));
};

rs::Allocation flatten(rs::Script& script, const rs::Allocation& cube, const rs::LaunchOptions& options = {}) {
  script.bind("rsAllocationIn", cube);
  rs::Allocation out = make_picture(kCubePicture, kCubePicture);
  script.launch("root", nullptr, &out, options);
  return out;
}

TEST_F(CubeFlatten, LoadsWithWidthAndHeight512) {
  EXPECT_EQ(script.get<uint32_t>("w"), 512u);
  EXPECT_EQ(script.get<int32_t>("h"), 512);
}

// Each cell launched alone over a cube whose elements name their own position. With w = 256 the tiled
// column can pass w; the source is then entry row * w + column of the input taken as w wide, the sum in
// unsigned 32-bit arithmetic.
TEST_F(CubeFlatten, CellsReceiveTheEntryOfTheirLinearIndex) {
  struct Case {
    uint32_t w, x, y, column, row;
  };
  const Case cases[] = {
      {512, 0, 0, 0, 0},     {512, 63, 0, 63, 0},       {512, 64, 0, 0, 1},  // red 63; green 1
      {512, 0, 8, 64, 0},    {512, 0, 64, 0, 64},       {512, 511, 511, 511, 511},  // blue 1; blue 8; top
      {512, 5, 9, 69, 8},    {256, 0, 64, 0, 1},        {256, 10, 70, 10, 25},
      // w = 2^24: row * w + column passes 2^32 and wraps to (row mod 256) * w + column.
      {1u << 24, 70, 1, 6, 1}, {1u << 24, 511, 1, 63, 7},
  };
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  cube_test::fill_position_code(cube);
  script.bind("rsAllocationIn", cube);
  rs::Allocation out = make_picture(kCubePicture, kCubePicture);
  for (const Case& c : cases) {
    script.set<uint32_t>("w", c.w);
    script.launch("root", nullptr, &out, {.x = rs::Range{c.x, c.x + 1}, .y = rs::Range{c.y, c.y + 1}});
    EXPECT_EQ(out.at<Pixel>(c.x, c.y), cube_test::position_code(c.column, c.row))
        << "w " << c.w << ", cell (" << c.x << ", " << c.y << ")";
  }
}

// Every width the host accepts, not only 512: each cell of the launch takes entry e = row * w + column of
// the input seen as w elements wide, element (e % w, e / w), which leaves the picture's own columns once
// the tiled column reaches w. The launch covers x below min(w, 512) and every row whose linear indices
// reach the cube (the last may pass its end, still reading inside the picture); elements name their own
// position in 32 bits, so rows past 511 are told apart.
TEST_F(CubeFlatten, EveryWidthReadsEntryEOfThePictureTakenAsWWide) {
  for (const uint32_t width : {1u, 2u, 3u, 63u, 64u, 100u, 384u, 511u, 513u, 640u, 1000u, 4096u}) {
    const uint32_t cells_wide = std::min(width, kCubePicture);
    const uint32_t rows = (64 * 64 * 64 - 1) / width + 1;
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // (e % w, e / w) of every launched cell, row by row
    uint32_t picture_height = 1;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < cells_wide; ++x) {
        const uint32_t a = y * width + x;
        const uint32_t e = (a >> 15 << 6 | (a >> 6 & 63)) * width + ((a >> 12 & 7) << 6 | (a & 63));
        expected.emplace_back(e % width, e / width);
        picture_height = std::max(picture_height, e / width + 1);
      }
    }
    rs::Allocation cube = rs::Allocation::create_2d(4, std::max(width, kCubePicture), picture_height);
    for (uint32_t row = 0; row < cube.height(); ++row)
      for (uint32_t column = 0; column < cube.width(); ++column) cube.at<uint32_t>(column, row) = row << 16 | column;
    script.bind("rsAllocationIn", cube);
    script.set<uint32_t>("w", width);
    rs::Allocation out = rs::Allocation::create_2d(4, cells_wide, rows);
    script.launch("root", nullptr, &out, {.random_cut_seed = width});
    size_t i = 0;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < cells_wide; ++x, ++i) {
        const auto [column, row] = expected[i];
        ASSERT_EQ(out.at<uint32_t>(x, y), row << 16 | column) << "w " << width << ", cell (" << x << ", " << y << ")";
      }
    }
  }
}

// Every entry holds its own levels, and an alpha that depends on them: output entry a, taken row after
// row, holds levels (a mod 64, a / 64 mod 64, a / 4096) with that alpha. Neither h nor a handle bound to
// rsAllocationOut changes the result, and the handle's allocation is left alone.
TEST_F(CubeFlatten, CubeOfOwnLevelsFlattensToTheLinearLayout) {
  const auto levels = [](uint32_t r, uint32_t g, uint32_t b) {
    return Pixel{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                 static_cast<uint8_t>(r * 7 + g * 3 + b)};
  };
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  cube_test::fill_cube(cube, levels);
  const rs::Allocation out = flatten(script, cube);
  for (uint32_t a = 0; a < 64 * 64 * 64; ++a)
    ASSERT_EQ(out.at<Pixel>(a % 512, a / 512), levels(a % 64, a / 64 % 64, a / 4096)) << "entry " << a;

  rs::Allocation decoy = make_picture(kCubePicture, kCubePicture);
  rs_test::fill_random(decoy, 3);
  const auto decoy_before = rs_test::contents(decoy);
  script.set<int32_t>("h", 3);
  script.bind("rsAllocationOut", decoy);
  EXPECT_EQ(rs_test::contents(flatten(script, cube)), rs_test::contents(out));
  EXPECT_EQ(rs_test::contents(decoy), decoy_before);
}

// A width of 0 would divide by zero; the launch then leaves its output untouched.
TEST_F(CubeFlatten, WidthZeroWritesNothing) {
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  cube_test::fill_position_code(cube);
  script.bind("rsAllocationIn", cube);
  script.set<uint32_t>("w", 0);
  rs::Allocation out = make_picture(kCubePicture, kCubePicture);
  rs_test::fill_random(out, 4);
  const auto before = rs_test::contents(out);
  for (uint64_t seed : {0, 9}) {
    script.launch("root", nullptr, &out, {.random_cut_seed = seed});
    EXPECT_EQ(rs_test::contents(out), before) << "cut " << seed;
  }
}

TEST(CubeFlattenLaunch, ResultsDoNotDependOnCutOrThreads) {
  rs::Allocation cube = make_picture(kCubePicture, kCubePicture);
  rs_test::fill_random(cube, 8);
  rs::Context single(1);
  rs::Script one = rs::Script::load(single, rs_test::library("cubeflatten"));
  const auto reference = rs_test::contents(flatten(one, cube));
  for (unsigned threads : rs_test::thread_counts()) {
    rs::Context context(threads);
    rs::Script script = rs::Script::load(context, rs_test::library("cubeflatten"));
    for (uint64_t seed : {1, 2, 3})
      EXPECT_EQ(rs_test::contents(flatten(script, cube, {.random_cut_seed = seed})), reference)
          << threads << " threads, cut " << seed;
  }
}

// Runs of every length up to two stretches of 64 consecutive indices, from columns where they start a
// stretch, start inside one and cross into the next, at widths where a stretch is one copy (512), where its
// columns pass the width (100: the cells are looked up one by one) and where its sums wrap (2^24): every
// cell against entry e of the picture taken as w wide, the cells outside the runs untouched.
TEST(CubeFlattenLaunch, EveryRunLengthReadsTheEntryOfItsLinearIndex) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("cubeflatten"));
  // From row 41 on, w = 100 puts the tiled columns 64 .. 127 at linear indices 4100 on: they pass w from
  // cell 32, and a stretch ends at cell 60.
  const uint32_t rows = 8, top = 41;
  for (const uint32_t width : {512u, 100u, 1u << 24}) {
    const uint32_t cells_wide = std::min(width, kCubePicture);
    const auto entry = [width](uint32_t x, uint32_t y) {
      const uint32_t a = y * width + x;
      const uint32_t e = (a >> 15 << 6 | (a >> 6 & 63)) * width + ((a >> 12 & 7) << 6 | (a & 63));
      return std::pair<uint32_t, uint32_t>{e % width, e / width};
    };
    uint32_t picture_height = 1;
    for (uint32_t y = top; y < top + rows; ++y)
      for (uint32_t x = 0; x < cells_wide; ++x) picture_height = std::max(picture_height, entry(x, y).second + 1);
    // Every e % w of these widths lies below 512.
    rs::Allocation cube = rs::Allocation::create_2d(4, kCubePicture, picture_height);
    for (uint32_t row = 0; row < cube.height(); ++row)
      for (uint32_t column = 0; column < cube.width(); ++column) cube.at<uint32_t>(column, row) = row << 16 | column;
    script.bind("rsAllocationIn", cube);
    script.set<uint32_t>("w", width);
    for (uint32_t length = 1; length <= 2 * 64; ++length) {
      for (const uint32_t start : {0u, 3u, 30u, 60u}) {
        if (start + length > cells_wide) continue;
        rs::Allocation out = rs::Allocation::create_2d(4, cells_wide, top + rows);
        rs_test::fill_random(out, length + start);
        const std::vector<std::byte> before = rs_test::contents(out);
        script.launch("root", nullptr, &out,
                      {.x = rs::Range{start, start + length},
                       .y = rs::Range{top, top + rows},
                       .run_length = rs::LaunchOptions::kWholeRows});
        for (uint32_t y = 0; y < out.height(); ++y)
          for (uint32_t x = 0; x < cells_wide; ++x) {
            const bool inside = y >= top && x >= start && x < start + length;
            uint32_t untouched;
            std::memcpy(&untouched, before.data() + (size_t{y} * cells_wide + x) * 4, 4);
            const auto [column, row] = entry(x, y);
            ASSERT_EQ(out.at<uint32_t>(x, y), inside ? row << 16 | column : untouched)
                << "w " << width << ", runs of " << length << " from " << start << ", cell (" << x << ", " << y << ")";
          }
      }
    }
  }
}

}  // namespace
