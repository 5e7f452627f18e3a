// .cube text files: reading into the tiled layout (resampled where the table is not 64 per axis),
// writing the linear layout, and the faults a reader must name.
#include <gtest/gtest.h>

#include <sstream>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;

// A table of `size` entries per axis whose entry at grid point (r, g, b) is f(r, g, b) in 0..1.
template <typename F>
std::string cube_text(uint32_t size, F f, const std::string& preamble = "") {
  std::ostringstream text;
  text << "# written by a test\nTITLE \"test table\"\n" << preamble << "LUT_3D_SIZE " << size << "\n\n";
  text.precision(9);
  for (uint32_t b = 0; b < size; ++b)
    for (uint32_t g = 0; g < size; ++g)
      for (uint32_t r = 0; r < size; ++r) {
        const auto [x, y, z] = f(r, g, b);
        text << x << ' ' << y << ' ' << z << '\n';
      }
  return text.str();
}

Image parse(const std::string& text) {
  std::istringstream stream(text);
  return rsimage::parse_cube(stream, "test.cube");
}

std::array<double, 3> identity_at(uint32_t size, uint32_t r, uint32_t g, uint32_t b) {
  const double n = size - 1;
  return {r / n, g / n, b / n};
}

TEST(CubeFile, IdentityTablesOfAnySizeGiveTheIdentityCube) {
  const Image identity = rsimage::identity_cube();
  for (const uint32_t size : {2u, 17u, 33u, 64u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    EXPECT_EQ(parse(cube_text(size, [&](uint32_t r, uint32_t g, uint32_t b) { return identity_at(size, r, g, b); })),
              identity);
  }
}

TEST(CubeFile, IdentityCubeHoldsTheLevelValues) {
  const Image cube = rsimage::identity_cube();
  EXPECT_EQ(rsimage::level_value(0), 0);
  EXPECT_EQ(rsimage::level_value(1), 4);
  EXPECT_EQ(rsimage::level_value(32), 130);
  EXPECT_EQ(rsimage::level_value(63), 255);
  EXPECT_EQ(cube.at(0, 0), (rsimage::Pixel{0, 0, 0, 255}));
  EXPECT_EQ(cube.at(511, 511), (rsimage::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(cube.at(64 + 5, 7), (rsimage::Pixel{rsimage::level_value(5), rsimage::level_value(7), rsimage::level_value(1), 255}));
  EXPECT_EQ(cube.at(2, 64 + 3), (rsimage::Pixel{rsimage::level_value(2), rsimage::level_value(3), rsimage::level_value(8), 255}));
}

TEST(CubeFile, SixtyFourLevelsAreTakenAsTheyStandRedFastest) {
  rs_test::Random random(5);
  std::vector<std::array<uint8_t, 3>> entries(rsimage::kCubeEntries);
  for (auto& e : entries) e = {random.byte(), random.byte(), random.byte()};
  const Image cube = parse(cube_text(64, [&](uint32_t r, uint32_t g, uint32_t b) {
    const auto& e = entries[b * 4096 + g * 64 + r];
    return std::array<double, 3>{e[0] / 255.0, e[1] / 255.0, e[2] / 255.0};
  }));
  for (uint32_t b = 0; b < 64; b += 7)
    for (uint32_t g = 0; g < 64; g += 5)
      for (uint32_t r = 0; r < 64; r += 3) {
        const auto& e = entries[b * 4096 + g * 64 + r];
        ASSERT_EQ(cube.at(rsimage::tiled_x(r, g, b), rsimage::tiled_y(r, g, b)), (rsimage::Pixel{e[0], e[1], e[2], 255}));
      }
}

// Trilinear sampling between grid points, and the domain that places the grid.
TEST(CubeFile, ResamplesTrilinearlyWithinTheDomain) {
  // Size 3: the grid points stand for 0, 1/2 and 1.
  const auto squares = [](uint32_t r, uint32_t g, uint32_t b) {
    return std::array<double, 3>{r * r / 4.0, g * g / 4.0, b / 3.0};
  };
  const Image cube = parse(cube_text(3, squares));
  // Red level 20 (20/63) lies 40/63 of the way from point 0 (0) to point 1 (1/4): 0.1587 -> 40.
  // Green level 52 lies 41/63 of the way from point 1 (1/4) to point 2 (1): 0.7381 -> 188.
  // Blue level 63 is point 2: 2/3 -> 170.
  EXPECT_EQ(cube.at(rsimage::tiled_x(20, 52, 63), rsimage::tiled_y(20, 52, 63)), (rsimage::Pixel{40, 188, 170, 255}));
  // A domain of 0..2 puts level 63 (the input 1) at the middle grid point.
  const Image wide = parse(cube_text(3, squares, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n"));
  EXPECT_EQ(wide.at(rsimage::tiled_x(63, 63, 63), rsimage::tiled_y(63, 63, 63)), (rsimage::Pixel{64, 64, 85, 255}));
  // Values outside 0..1 are clamped.
  const Image loud = parse(cube_text(2, [](uint32_t r, uint32_t, uint32_t) { return std::array<double, 3>{r * 2.0, -1.0, 0.4}; }));
  EXPECT_EQ(loud.at(63, 0), (rsimage::Pixel{255, 0, 102, 255}));
}

TEST(CubeFile, WrittenLinearLayoutReadsBackAsTheTiledCube) {
  const Image tiled = host_test::random_image(512, 512, 17, true);
  Image linear(512, 512);
  for (uint32_t a = 0; a < rsimage::kCubeEntries; ++a) {
    const uint32_t r = a % 64, g = a / 64 % 64, b = a / 4096;
    linear.pixels[a] = tiled.at(rsimage::tiled_x(r, g, b), rsimage::tiled_y(r, g, b));
  }
  rsimage::VectorSink sink;
  rsimage::write_cube(sink, linear, "round \"trip\"");
  const std::string text(reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size());
  EXPECT_EQ(text.rfind("TITLE \"round  trip \"\nLUT_3D_SIZE 64\n", 0), 0u);
  EXPECT_EQ(parse(text), tiled);
}

TEST(CubeFile, NamesTheLineOfEveryFault) {
  const std::string two = cube_text(2, [](uint32_t r, uint32_t g, uint32_t b) { return identity_at(2, r, g, b); });
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"0 0 0\n", "test.cube: line 1: a table entry before LUT_3D_SIZE"},
      {"LUT_3D_SIZE 1\n", "test.cube: line 1: LUT_3D_SIZE must be a whole number from 2 to 256"},
      {"LUT_3D_SIZE 2.5\n", "test.cube: line 1: LUT_3D_SIZE must be a whole number from 2 to 256"},
      {"LUT_1D_SIZE 16\n", "test.cube: line 1: a 1D table (LUT_1D_SIZE); only 3D tables are colour cubes"},
      {"LUT_3D_SIZE 2\n0 0\n", "test.cube: line 2: expected three numbers"},
      {"LUT_3D_SIZE 2\n0 0 x\n", "test.cube: line 2: \"x\" is not a number"},
      {"LUT_3D_SIZE 2\nFROB 1\n", "test.cube: line 2: unknown keyword \"FROB\""},
      {"LUT_3D_SIZE 2\n0 0 0\nDOMAIN_MIN 0 0 0\n", "test.cube: line 3: \"DOMAIN_MIN\" among the table entries"},
      {"LUT_3D_SIZE 2\n0 0 0\n", "test.cube: truncated table: 1 entries of the 8 that LUT_3D_SIZE 2 needs"},
      {two + "1 1 1\n", "test.cube: line 13: more entries than LUT_3D_SIZE says"},
      {"DOMAIN_MIN 0 0 1\n" + two, "test.cube: DOMAIN_MIN must lie below DOMAIN_MAX on every axis"},
      {"# nothing\n", "test.cube: not a 3D colour table: no LUT_3D_SIZE line"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const rsimage::Error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_THROW(rsimage::read_cube_file("/nonexistent-folder/x.cube"), rsimage::Error);
}

}  // namespace
