// grade --interpolation through rsimage: ffmpeg's lut3d as the peer on real tables, the three forms of
// CUBE read at their own size, batches, and the options it does not combine with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

class CliSmoothGrade : public CliTest {
 protected:
  void succeed(const std::vector<std::string>& args) {
    const ToolRun run = rsimage(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  Image read(const std::string& name) const { return rsimage::read_image(at(name)); }
};

// The largest difference of one colour component between two images of one size.
int worst_difference(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    worst = std::max({worst, std::abs(a.pixels[i].r - b.pixels[i].r), std::abs(a.pixels[i].g - b.pixels[i].g),
                      std::abs(a.pixels[i].b - b.pixels[i].b)});
  return worst;
}

// A 33-point table that bends every axis hard and mixes them, as .cube text.
std::string curved_cube() {
  std::ostringstream text;
  text << "LUT_3D_SIZE 33\n";
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        const double x = r / 32.0, y = g / 32.0, z = b / 32.0;
        text << std::pow(x, 2.2) * 0.7 + 0.3 * z * y << ' ' << 0.5 + 0.5 * std::sin(6.0 * y - 2.0 * x) * (1 - 0.5 * z)
             << ' ' << std::sqrt(z) * 0.8 + 0.2 * (1 - x) << '\n';
      }
  return text.str();
}

// ffmpeg's lut3d grades the photo through the same tables within one level on every pixel, with either
// interpolation.
TEST_F(CliSmoothGrade, GradesAsFfmpegLut3dWithinOneLevel) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (the peer)";
  write_file("curved.cube", curved_cube());
  for (const char* table : {kWarmCube, "curved.cube"})
    for (const char* interpolation : {"tetrahedral", "trilinear"}) {
      SCOPED_TRACE(std::string(table) + ", " + interpolation);
      succeed({"grade", kPhoto, table, "ours.png", "--interpolation", interpolation});
      const std::string command = "cd '" + at("").string() + "' && ffmpeg -loglevel error -y -i " + kPhoto +
                                  " -vf lut3d=file=" + table + ":interp=" + interpolation +
                                  " -frames:v 1 -pix_fmt rgb24 peer.png";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const Image ours = read("ours.png"), peer = read("peer.png");
      ASSERT_EQ(ours.width, peer.width);
      ASSERT_EQ(ours.height, peer.height);
      EXPECT_LE(worst_difference(ours, peer), 1);
    }
}

// A Hald table and a tiled cube are read at their own size too: the identity Hald table of level 4 (16
// points, whose 8-bit entries are exact) gives the photo back, the tiled identity (64 levels rounded to
// 8 bits) within a level; a batch grades each file as a single run does.
TEST_F(CliSmoothGrade, EveryFormOfTheTableAndBatches) {
  Image hald(64, 64);
  for (uint32_t i = 0; i < 4096; ++i) hald.pixels[i] = {uint8_t(i % 16 * 17), uint8_t(i / 16 % 16 * 17), uint8_t(i / 256 * 17), 255};
  write_png("hald-identity.png", hald);
  succeed({"grade", kPhoto, "hald-identity.png", "from-hald.png", "--hald", "--interpolation", "trilinear"});
  EXPECT_TRUE(read("from-hald.png") == read(kPhoto));
  succeed({"cube", "identity", "identity.png"});
  succeed({"grade", kPhoto, "identity.png", "from-tiled.png", "--interpolation", "tetrahedral"});
  EXPECT_LE(worst_difference(read("from-tiled.png"), read(kPhoto)), 1);
  // A Hald table taken for a tiled cube is still refused.
  succeed({"cube", "identity", "--hald", "hald-8.png"});
  EXPECT_EQ(rsimage({"grade", kPhoto, "hald-8.png", "refused.png", "--interpolation", "tetrahedral"}).status, 1);

  succeed({"grade", kPhoto, kWarmCube, "single.png", "--interpolation", "tetrahedral", "--intensity", "150"});
  std::filesystem::create_directory(at("graded"));
  succeed({"grade", "-o", "graded", kWarmCube, kPhoto, "--interpolation", "tetrahedral", "--intensity", "150"});
  EXPECT_TRUE(read("graded/photo.png") == read("single.png"));
  EXPECT_FALSE(read("single.png") == read(kPhoto));
}

TEST_F(CliSmoothGrade, RefusesWhatItDoesNotCombineWith) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"grade", kPhoto, kWarmCube, "out.png", "--interpolation", "cubic"},
           {"grade", kPhoto, kWarmCube, "out.png", "--interpolation", "tetrahedral", "--nearest"}}) {
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--interpolation"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(at("out.png")));
  }
  const ToolRun help = rsimage({"grade", "--help"});
  EXPECT_NE(help.out.find("--interpolation"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace rsimage_cli_test
