// Hald table pictures through rsimage: grade --hald at every level, the tables that cube identity and
// cube import write, the refusal of a Hald table given as a tiled cube, and ffmpeg's haldclut as a peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

class CliHald : public CliTest {
 protected:
  void succeed(const std::vector<std::string>& args) {
    const ToolRun run = rsimage(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  Image read(const std::string& name) const { return rsimage::read_image(at(name)); }
};

// The identity Hald table of a level, made here: entry i = r + g N + b N^2 holds (r, g, b) scaled to 0..255.
Image hald_identity(uint32_t level) {
  const uint32_t n = level * level, side = n * level;
  Image hald(side, side);
  auto value = [n](uint32_t v) { return static_cast<uint8_t>((v * 255 + (n - 1) / 2) / (n - 1)); };
  for (uint32_t i = 0; i < side * side; ++i) hald.pixels[i] = {value(i % n), value(i / n % n), value(i / n / n), 255};
  return hald;
}

// Mean absolute difference per colour component.
double mean_difference(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
           std::abs(a.pixels[i].b - b.pixels[i].b);
  return sum / (3.0 * a.pixels.size());
}

TEST_F(CliHald, IdentityAndImportedTablesGradeAsTheirTiledCubes) {
  succeed({"cube", "identity", "--hald", "hald-identity.png"});
  EXPECT_TRUE(read("hald-identity.png") == rsimage::flatten(context_, rsimage::identity_cube()));
  succeed({"cube", "identity", "identity.png"});
  succeed({"grade", kPhoto, "identity.png", "tiled.png"});
  succeed({"grade", kPhoto, "hald-identity.png", "hald.png", "--hald"});
  EXPECT_TRUE(read("hald.png") == read("tiled.png"));

  succeed({"cube", "import", "--hald", kWarmCube, "warm-hald.png"});
  EXPECT_TRUE(read("warm-hald.png") == rsimage::flatten(context_, rsimage::read_cube_file(at(kWarmCube))));
  for (const std::string kernel : {"", "--nearest"}) {
    SCOPED_TRACE("kernel " + kernel);
    std::vector<std::string> from_text{"grade", kPhoto, kWarmCube, "from-text.png"};
    std::vector<std::string> from_hald{"grade", kPhoto, "warm-hald.png", "from-hald.png", "--hald"};
    if (!kernel.empty()) from_text.push_back(kernel), from_hald.push_back(kernel);
    succeed(from_text);
    succeed(from_hald);
    EXPECT_TRUE(read("from-hald.png") == read("from-text.png"));
  }
}

// Every level is taken: the identity of each grades the photo as the tiled identity does (exactly where
// the table's steps are whole numbers).
TEST_F(CliHald, EveryLevelIsTakenOtherSizesAreRefused) {
  succeed({"cube", "identity", "identity.png"});
  succeed({"grade", kPhoto, "identity.png", "tiled.png"});
  for (const uint32_t level : {4u, 16u}) {
    SCOPED_TRACE("level " + std::to_string(level));
    write_png("table.png", hald_identity(level));
    succeed({"grade", kPhoto, "table.png", "graded.png", "--hald"});
    EXPECT_TRUE(read("graded.png") == read("tiled.png"));
  }
  for (const auto& [width, height] : {std::pair{500u, 500u}, {64u, 63u}, {9u, 9u}, {1u, 1u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    write_png("odd.png", Image(width, height));
    const ToolRun run = rsimage({"grade", kPhoto, "odd.png", "refused.png", "--hald"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("odd.png: a Hald table picture is " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels; it must be one of 8 x 8 (level 2)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("512 x 512 (level 8)"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(at("refused.png")));
  }
  const ToolRun text = rsimage({"grade", kPhoto, kWarmCube, "refused.png", "--hald"});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("--hald takes a Hald table picture, not a .cube file"), std::string::npos) << text.err;
}

// A Hald table given without --hald is refused, with what to do; the tiled pictures of the same cubes,
// and the Hald tables with --hald, are graded.
TEST_F(CliHald, HaldTableWithoutTheOptionIsRefused) {
  succeed({"cube", "identity", "--hald", "identity-hald.png"});
  succeed({"cube", "import", "--hald", kWarmCube, "warm-hald.png"});
  succeed({"flatten", kWarmCube, "warm-flat.png"});
  succeed({"cube", "identity", "identity.png"});
  succeed({"cube", "import", kWarmCube, "warm.png"});
  for (const char* table : {"identity-hald.png", "warm-hald.png", "warm-flat.png"}) {
    SCOPED_TRACE(table);
    const ToolRun run = rsimage({"grade", kPhoto, table, "refused.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(table) + ": this looks like a Hald table"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("add --hald"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(at("refused.png")));
    succeed({"grade", kPhoto, table, "graded.png", "--hald"});
  }
  for (const char* tiled : {"identity.png", "warm.png"}) {
    SCOPED_TRACE(tiled);
    succeed({"grade", kPhoto, tiled, "graded.png"});
  }
}

TEST_F(CliHald, HelpSaysWhatAHaldTableIs) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"grade", "--help"}, {"flatten", "--help"}, {"cube", "identity", "--help"}, {"cube", "import", "--help"}}) {
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Hald table"), std::string::npos) << run.out;
  }
}

// ffmpeg's haldclut, with trilinear interpolation, against our blend kernel (the nearest entry in red and
// green, blue blended) on the photo through the same level-8 table: within 2 per component on average.
TEST_F(CliHald, GradesAsFfmpegHaldclutDoes) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed (the peer)";
  succeed({"cube", "import", "--hald", kWarmCube, "warm-hald.png"});
  succeed({"grade", kPhoto, "warm-hald.png", "ours.png", "--hald"});
  const std::string command = "cd '" + at("").string() +
                              "' && ffmpeg -loglevel error -y -i " + kPhoto +
                              " -i warm-hald.png -filter_complex haldclut=interp=trilinear -frames:v 1 "
                              "-pix_fmt rgb24 peer.png";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Image ours = read("ours.png"), peer = read("peer.png");
  ASSERT_EQ(ours.width, peer.width);
  ASSERT_EQ(ours.height, peer.height);
  const double difference = mean_difference(ours, peer);
  EXPECT_LT(difference, 2.0);
  // And far from the picture that reading the table as tiled would give: the fault this guards against.
  Image misread = rsimage::grade(context_, read(kPhoto), read("warm-hald.png"));
  EXPECT_GT(mean_difference(misread, peer), 10.0);
  RecordProperty("mean_difference_to_ffmpeg", std::to_string(difference));
}

}  // namespace
}  // namespace rsimage_cli_test
