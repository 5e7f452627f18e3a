// --to-srgb through the built tool: photos with an Adobe RGB or a Display P3 profile come out in sRGB as
// ImageMagick's "-profile" turns them (to the same sRGB profile, within one level), carrying the sRGB
// profile; without the option pixels and profile stay as they were.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

// An RGB profile made with Little CMS from its primaries and a tone curve (white D65).
std::vector<std::byte> rgb_profile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::byte> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

std::vector<std::byte> adobe_rgb() {
  return rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
}

std::vector<std::byte> display_p3() {  // the sRGB curve: a power 2.4 segment and a linear one
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return rgb_profile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                     cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

class CliSrgb : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
      GTEST_SKIP() << "ImageMagick is not installed (Debian imagemagick), the peer that converts profiles";
  }

  // The sample photo with `profile` embedded (none when empty), as a PNG.
  void write_tagged(const std::string& name, const std::vector<std::byte>& profile) const {
    rsimage::Metadata metadata;
    metadata.icc = profile;
    rsimage::write_image(at(name), rsimage::read_image(at(kPhoto)), rsimage::ImageFormat::png, metadata);
  }

  static int largest_difference(const Image& a, const Image& b) {
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        most = std::max(most, std::abs(int((&a.pixels[i].r)[c]) - int((&b.pixels[i].r)[c])));
    return most;
  }
};

TEST_F(CliSrgb, WideGamutPhotosComeOutAsImageMagickTurnsThem) {
  const std::vector<std::byte>& srgb = rsimage::srgb_profile();
  write_file("srgb.icc", std::string(reinterpret_cast<const char*>(srgb.data()), srgb.size()));
  struct Case {
    const char* name;
    std::vector<std::byte> profile;
  };
  for (const Case& c : {Case{"adobe.png", adobe_rgb()}, Case{"p3.png", display_p3()}}) {
    SCOPED_TRACE(c.name);
    write_tagged(c.name, c.profile);
    const std::string peer = "magick-" + std::string(c.name);
    ASSERT_EQ(std::system(("cd '" + at("").string() + "' && convert " + c.name + " -profile srgb.icc " + peer).c_str()), 0);
    const ToolRun run = rsimage({"blur", c.name, "ours.png", "--radius", "0", "--to-srgb", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    rsimage::Metadata metadata;
    const Image ours = rsimage::read_image(at("ours.png"), {}, metadata);
    const Image theirs = rsimage::read_image(at(peer));
    const Image stored = rsimage::read_image(at(c.name));
    EXPECT_LE(largest_difference(ours, theirs), 1);
    EXPECT_GE(largest_difference(ours, stored), 10);  // a wide gamut moves colours visibly
    EXPECT_TRUE(metadata.icc == srgb);

    // A JPEG streamed row by row gets the same pixels and profile as one of the converted picture.
    ASSERT_EQ(rsimage({"encode", c.name, "streamed.jpg", "--to-srgb", "-q"}).status, 0);
    ASSERT_EQ(rsimage({"encode", "ours.png", "whole.jpg", "-q"}).status, 0);
    EXPECT_TRUE(read_file("streamed.jpg") == read_file("whole.jpg"));

    // Without the option nothing changes.
    ASSERT_EQ(rsimage({"blur", c.name, "kept.png", "--radius", "0", "-q"}).status, 0);
    rsimage::Metadata kept;
    EXPECT_TRUE(rsimage::read_image(at("kept.png"), {}, kept) == stored);
    EXPECT_TRUE(kept.icc == c.profile);
  }
}

TEST_F(CliSrgb, APhotoWithoutAProfileIsSrgbAlreadyAndABrokenProfileIsRefused) {
  write_tagged("bare.png", {});
  ASSERT_EQ(rsimage({"blur", "bare.png", "same.png", "--radius", "0", "--to-srgb", "-q"}).status, 0);
  rsimage::Metadata metadata;
  EXPECT_TRUE(rsimage::read_image(at("same.png"), {}, metadata) == rsimage::read_image(at("bare.png")));
  EXPECT_TRUE(metadata.icc.empty());

  // A profile whose red primary is no colour: it reads, but no transform can be made from it.
  std::vector<std::byte> broken = adobe_rgb();
  const std::string bytes(reinterpret_cast<const char*>(broken.data()), broken.size());
  const size_t red = bytes.find("rXYZ");
  ASSERT_NE(red, std::string::npos);
  const size_t at_red = size_t(uint8_t(bytes[red + 4])) << 24 | size_t(uint8_t(bytes[red + 5])) << 16 |
                        size_t(uint8_t(bytes[red + 6])) << 8 | size_t(uint8_t(bytes[red + 7]));
  std::memcpy(broken.data() + at_red, "zzzz", 4);  // the tag's type
  write_tagged("broken.png", broken);
  const ToolRun run = rsimage({"grade", "broken.png", kWarmCube, "out.png", "--to-srgb"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("broken.png: its ICC colour profile cannot be turned into sRGB"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(at("out.png")));
}

}  // namespace
}  // namespace rsimage_cli_test
