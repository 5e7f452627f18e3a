// The kind of file a photo came in is kept where its result still fits it: a gray PNG or JPEG gives a
// gray PNG, a palette PNG a palette PNG while every pixel is one of its colours; a 16-bit input is said
// to come out with 8 bits a sample. The inputs are written by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

class CliStoredForm : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
      GTEST_SKIP() << "ImageMagick is not installed (Debian imagemagick), which writes the inputs";
  }
  // ImageMagick's convert of the sample photo with `arguments`.
  void convert(const char* arguments) const {
    std::string line = "cd '";
    line.append(at("").string()).append("' && convert ").append(kPhoto).append(" ").append(arguments);
    ASSERT_EQ(std::system(line.c_str()), 0) << arguments;
  }
  // The colour type of a PNG's header: 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA.
  int colour_type(const std::string& png) const { return static_cast<unsigned char>(read_file(png).at(25)); }
};

TEST_F(CliStoredForm, GrayAndPaletteFilesStaySoWhileTheResultFits) {
  convert("-colorspace Gray gray.png");
  convert("-colorspace Gray gray.jpg");
  convert("-colors 16 PNG8:palette.png");
  ASSERT_EQ(colour_type("gray.png"), 0);
  ASSERT_EQ(colour_type("palette.png"), 3);
  struct Case {
    std::vector<std::string> args;
    int type;
  };
  const Case cases[] = {
      {{"blur", "gray.png", "out.png", "--radius", "3"}, 0},
      {{"blur", "gray.jpg", "out.png", "--radius", "3"}, 0},
      {{"grade", "gray.png", kWarmCube, "out.png"}, 2},      // warm: no longer gray
      {{"blur", "palette.png", "out.png", "--radius", "0"}, 3},
      {{"blur", "palette.png", "out.png", "--radius", "2"}, 2},  // new colours
      {{"fade", "palette.png", "palette.png", "out.png"}, 3},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ToolRun run = rsimage(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(colour_type("out.png"), c.type);
    // The same pixels as an RGB file would hold.
    std::vector<std::string> as_ppm = c.args;
    std::replace(as_ppm.begin(), as_ppm.end(), std::string("out.png"), std::string("out.ppm"));
    ASSERT_EQ(rsimage(as_ppm).status, 0);
    EXPECT_TRUE(rsimage::read_image(at("out.png")) == rsimage::read_image(at("out.ppm")));
  }
  ASSERT_EQ(rsimage({"blur", "gray.png", "gray-out.png", "--radius", "3"}).status, 0);
  ASSERT_EQ(rsimage({"blur", kPhoto, "colour-out.png", "--radius", "3", "--format", "png"}).status, 0);
  EXPECT_LT(read_file("gray-out.png").size() * 2, read_file("colour-out.png").size());
}

TEST_F(CliStoredForm, SixteenBitInputsAreSaidToComeOutWithEightBits) {
  convert("-depth 16 PNG48:deep.png");
  ASSERT_EQ(read_file("deep.png").at(24), 16);  // bit depth
  const ToolRun run = rsimage({"blur", "deep.png", "out.png", "--radius", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("rsimage: warning: deep.png: its samples have 16 bits; they are read, and written, with 8"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(rsimage({"blur", "deep.png", "out.png", "--radius", "1", "-q"}).err, "");
  EXPECT_EQ(rsimage({"blur", kPhoto, "out.png", "--radius", "1"}).err.find("bits"), std::string::npos);
}

}  // namespace
}  // namespace rsimage_cli_test
