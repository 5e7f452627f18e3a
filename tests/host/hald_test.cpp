// Hald table pictures: their sizes, their reading into the tiled cube (entry for entry at level 8, and
// resampled exactly as a .cube file of the same levels is otherwise), and telling them from tiled cubes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;
using rsimage::Pixel;

// The identity Hald table of a level: entry i = r + g N + b N^2 holds (r, g, b) scaled to 0..255.
Image hald_identity(uint32_t level) {
  const uint32_t n = level * level, side = n * level;
  Image hald(side, side);
  auto value = [n](uint32_t v) { return static_cast<uint8_t>((v * 255 + (n - 1) / 2) / (n - 1)); };
  for (uint32_t i = 0; i < side * side; ++i)
    hald.pixels[i] = {value(i % n), value(i / n % n), value(i / n / n), 255};
  return hald;
}

int largest_difference(const Image& a, const Image& b) {
  int most = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (const auto& [x, y] : {std::pair{a.pixels[i].r, b.pixels[i].r}, {a.pixels[i].g, b.pixels[i].g},
                              {a.pixels[i].b, b.pixels[i].b}, {a.pixels[i].a, b.pixels[i].a}})
      most = std::max(most, std::abs(int{x} - int{y}));
  return most;
}

TEST(Hald, LevelOfEachPictureSize) {
  const struct {
    uint32_t width, height, level;
  } cases[] = {{8, 8, 2},       {27, 27, 3}, {64, 64, 4},   {512, 512, 8}, {4096, 4096, 16}, {0, 0, 0},
               {1, 1, 0},       {9, 9, 0},   {500, 500, 0}, {512, 511, 0}, {64, 512, 0},     {4913, 4913, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(rsimage::hald_level(c.width, c.height), c.level) << c.width << " x " << c.height;
}

// flatten writes a level-8 Hald table, and reading one back gives the very cube it came from.
TEST(Hald, FlattenedCubeReadsBackEntryForEntry) {
  rs::Context context;
  Image cube = host_test::random_image(512, 512, 7, true);
  EXPECT_TRUE(rsimage::hald_to_cube(rsimage::flatten(context, cube)) == cube);
}

// The identity table of every level reads as the identity cube, to within the rounding of its entries.
TEST(Hald, IdentityOfEveryLevelIsTheIdentityCube) {
  const Image identity = rsimage::identity_cube();
  for (uint32_t level = rsimage::kMinHaldLevel; level <= rsimage::kMaxHaldLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    // Exact where the table's steps are whole numbers (N - 1 divides 255) or taken as they are (N = 64).
    const uint32_t n = level * level;
    const bool exact = 255 % (n - 1) == 0 || n == 64;
    EXPECT_LE(largest_difference(rsimage::hald_to_cube(hald_identity(level)), identity), exact ? 0 : 1);
  }
}

// A table of random entries reads the same as a Hald picture and as .cube text of the same levels.
TEST(Hald, ResampledAsTheSameCubeFile) {
  for (const uint32_t level : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const uint32_t n = level * level, side = n * level;
    const Image hald = host_test::random_image(side, side, 100 + level, true);
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    char line[96];
    for (const Pixel& p : hald.pixels) {  // every digit, so the text holds the entries' values c / 255 exactly
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", p.r / 255.0, p.g / 255.0, p.b / 255.0);
      text += line;
    }
    std::istringstream file(text);
    EXPECT_TRUE(rsimage::hald_to_cube(hald) == rsimage::parse_cube(file, "table.cube"));
  }
}

TEST(Hald, OtherSizesAreRefusedWithTheSizesThatFit) {
  for (const auto& [width, height] : {std::pair{500u, 500u}, {512u, 511u}, {1u, 1u}, {9u, 9u}}) {
    try {
      rsimage::hald_to_cube(Image(width, height), "look.png");
      ADD_FAILURE() << width << " x " << height << " was taken";
    } catch (const rsimage::Error& e) {
      EXPECT_NE(std::string(e.what()).find("look.png: a Hald table is " + std::to_string(width) + " x " +
                                           std::to_string(height) + " pixels; it must be one of 8 x 8 (level 2)"),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("512 x 512 (level 8)"), std::string::npos) << e.what();
    }
  }
}

// Grades that move colours a long way still keep their table's structure, so either layout is told apart.
TEST(Hald, HaldTablesAreToldFromTiledCubes) {
  rs::Context context;
  const Image identity = rsimage::identity_cube();
  auto graded_cube = [&](auto recolour) {
    Image cube = identity;
    for (Pixel& p : cube.pixels) p = recolour(p);
    return cube;
  };
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  const struct {
    const char* name;
    Image tiled;
  } cubes[] = {
      {"identity", identity},
      {"warm", graded_cube([&](Pixel p) { return Pixel{clamp(p.r * 11 / 10 + 12), p.g, clamp(p.b * 4 / 5), 255}; })},
      {"grey", graded_cube([](Pixel p) {
         const uint8_t y = static_cast<uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8);
         return Pixel{y, y, y, 255};
       })},
      {"contrast", graded_cube([&](Pixel p) {
         return Pixel{clamp((p.r - 128) * 3 / 2 + 128), clamp((p.g - 128) * 3 / 2 + 128), clamp((p.b - 128) * 3 / 2 + 128), 255};
       })},
  };
  for (const auto& c : cubes) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(rsimage::looks_like_hald(c.tiled));
    EXPECT_TRUE(rsimage::looks_like_hald(rsimage::flatten(context, c.tiled)));
  }
  EXPECT_FALSE(rsimage::looks_like_hald(host_test::random_image(512, 512, 3, true)));
  EXPECT_FALSE(rsimage::looks_like_hald(hald_identity(4)));  // not 512 x 512: nothing to mistake
}

}  // namespace
