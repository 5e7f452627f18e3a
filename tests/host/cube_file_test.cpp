// .cube text files: reading into the tiled layout (resampled where the table is not 64 per axis),
// writing the linear layout, and the faults a reader must name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

// The largest single allocation the process asks for, so that a test can see what the reader reserves.
std::atomic<size_t> largest_allocation{0};

// These pair with each other (malloc and free), which the compiler cannot see across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  for (size_t seen = largest_allocation; size > seen && !largest_allocation.compare_exchange_weak(seen, size);) {
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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

// The smallest table, the identity.
std::string identity_of_two() {
  return cube_text(2, [](uint32_t r, uint32_t g, uint32_t b) { return identity_at(2, r, g, b); });
}

// A table holding, at each grid point, the input value that the point stands for is the identity at any
// size and over any domain that holds 0..1. A wider domain samples only part of the grid (of 17 points
// over 0..4, points 0 to 5), which is all that the reader keeps of it.
TEST(CubeFile, IdentityTablesOfAnySizeGiveTheIdentityCube) {
  const Image identity = rsimage::identity_cube();
  struct Case {
    uint32_t size;
    std::array<double, 3> low, high;
  };
  for (const Case& c : {Case{2, {0, 0, 0}, {1, 1, 1}}, Case{17, {0, 0, 0}, {1, 1, 1}}, Case{33, {0, 0, 0}, {1, 1, 1}},
                        Case{64, {0, 0, 0}, {1, 1, 1}}, Case{17, {0, 0, 0}, {4, 4, 4}},
                        Case{17, {0, -1, -0.5}, {4, 1, 1.5}}, Case{33, {-0.25, 0, 0}, {25, 50, 60}}}) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", red up to " + std::to_string(c.high[0]));
    std::ostringstream domain;
    if (c.low != std::array<double, 3>{0, 0, 0} || c.high != std::array<double, 3>{1, 1, 1})
      domain << "DOMAIN_MIN " << c.low[0] << ' ' << c.low[1] << ' ' << c.low[2] << "\nDOMAIN_MAX " << c.high[0]
             << ' ' << c.high[1] << ' ' << c.high[2] << '\n';
    const auto stands_for = [&](int axis, uint32_t point) {
      return c.low[axis] + (c.high[axis] - c.low[axis]) * point / (c.size - 1);
    };
    EXPECT_EQ(parse(cube_text(
                  c.size,
                  [&](uint32_t r, uint32_t g, uint32_t b) {
                    return std::array<double, 3>{stands_for(0, r), stands_for(1, g), stands_for(2, b)};
                  },
                  domain.str())),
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

// A cube refused while the file is written (of another size than 512 x 512) leaves a file that was there
// as it was.
TEST(CubeFile, ARefusedWriteLeavesTheFileAsItWas) {
  host_test::ScratchFolder folder;
  const std::filesystem::path path = folder / "look.cube";
  const std::vector<std::byte> before = {std::byte{'o'}, std::byte{'l'}, std::byte{'d'}};
  host_test::write_file(path, before);
  EXPECT_THROW(rsimage::write_cube_file(path, Image(4, 4)), rsimage::Error);
  EXPECT_EQ(host_test::read_file(path), before);
}

TEST(CubeFile, NamesTheLineOfEveryFault) {
  const std::string two = identity_of_two();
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
      {"DOMAIN_MIN 0 0 1\n" + two, "test.cube: line 1: DOMAIN_MIN must lie below DOMAIN_MAX on every axis (not on blue)"},
      {"# nothing\n", "test.cube: not a 3D colour table: no LUT_3D_SIZE line"},
      // Numbers that mean nothing for a colour, lines without end, words holding escape sequences.
      {"LUT_3D_SIZE 2\n" + std::string(5000, '0') + " 0 0\n", "test.cube: line 2: a line longer than 4096 bytes"},
      {"# " + std::string(5000, 'x'), "test.cube: line 1: a line longer than 4096 bytes"},
      {"LUT_3D_SIZE 2\n0 0 nan\n", "test.cube: line 2: \"nan\" is not a number (NaN)"},
      {"LUT_3D_SIZE 2\n0 0 0\n0 inf 0\n", "test.cube: line 3: \"inf\" is out of range; numbers here lie within -1e9 to 1e9"},
      {"LUT_3D_SIZE 2\n1e999 0 0\n", "test.cube: line 2: \"1e999\" is out of range; numbers here lie within -1e9 to 1e9"},
      {"LUT_3D_SIZE 2\n-2e9 0 0\n", "test.cube: line 2: \"-2e9\" is out of range; numbers here lie within -1e9 to 1e9"},
      {"DOMAIN_MIN -1e307 0 0\nDOMAIN_MAX 1.7e308 1 1\n" + two, "test.cube: line 1: \"-1e307\" is out of range; numbers here lie within -1e9 to 1e9"},
      {"DOMAIN_MAX 1 1 -inf\n" + two, "test.cube: line 1: \"-inf\" is out of range; numbers here lie within -1e9 to 1e9"},
      {"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1e-320 1 1\n" + two, "test.cube: line 2: the domain of red is too narrow to sample"},
      {"DOMAIN_MAX 1 0.5 1\nDOMAIN_MIN 0 0.5 0\n" + two,
       "test.cube: line 2: DOMAIN_MIN must lie below DOMAIN_MAX on every axis (not on green)"},
      {"LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n", "test.cube: line 2: a second LUT_3D_SIZE line"},
      {"LUT_3D_SIZE 257\n", "test.cube: line 1: LUT_3D_SIZE must be a whole number from 2 to 256"},
      {"LUT_3D_SIZE nan\n", "test.cube: line 1: LUT_3D_SIZE must be a whole number from 2 to 256"},
      {"LUT_3D_SIZE 1e99\n", "test.cube: line 1: LUT_3D_SIZE must be a whole number from 2 to 256"},
      {"LUT_3D_SIZE 2\n\x1b]0;owned\x07 1 2\n", "test.cube: line 2: unknown keyword \"\\x1b]0;owned\\x07\""},
      {"LUT_3D_SIZE 2\n0 0 0\n\xff\x9b" "2J\n", "test.cube: line 3: \"\\xff\\x9b" "2J\" among the table entries"},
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
  // The name the caller gives is printed safely too.
  std::istringstream empty("");
  EXPECT_THROW(
      {
        try {
          rsimage::parse_cube(empty, "look\x1b[2J.cube");
        } catch (const rsimage::Error& error) {
          EXPECT_STREQ(error.what(), "look\\x1b[2J.cube: not a 3D colour table: no LUT_3D_SIZE line");
          throw;
        }
      },
      rsimage::Error);
}

// A line of exactly the longest length is read, and so is a last line without its line break.
TEST(CubeFile, ReadsLinesUpToTheLongest) {
  std::string text = identity_of_two();
  text = "#" + std::string(4095, 'x') + "\n" + text.substr(0, text.size() - 1);
  EXPECT_EQ(parse(text), rsimage::identity_cube());
}

// A header that claims the largest table costs nothing until its entries arrive: a few entries of LUT_3D_SIZE
// 256 (16.7 million entries, 400 MB as doubles) reserve no more than a few pages.
TEST(CubeFile, ReservesStorageOnlyAsEntriesArrive) {
  std::string text = "LUT_3D_SIZE 256\n";
  for (int i = 0; i < 1000; ++i) text += "0.5 0.25 0.125\n";
  largest_allocation = 0;
  try {
    parse(text);
    ADD_FAILURE() << "a truncated table was accepted";
  } catch (const rsimage::Error& error) {
    EXPECT_STREQ(error.what(), "test.cube: truncated table: 1000 entries of the 16777216 that LUT_3D_SIZE 256 needs");
  }
  EXPECT_LT(largest_allocation.load(), size_t{1} << 20);
}

}  // namespace
