// The JPEG options through the built tool, on every command that writes a JPEG: --quality changes the
// stream, --optimize and --progressive rewrite it without moving a pixel, and encode writes JPEG to any
// name or device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

// Runs the built tool and judges the JPEG streams it writes in two ways: by their decoded pixels
// and by the markers in their headers. The fixture's helper returns the written bytes, which the
// tests compare whole, decode with TurboJPEG or pass to a small marker parser. Within a test, one
// plain encode comes first and is the reference for the runs with options after it. The last test
// covers the refusals, where no output may appear.
class CliJpegOptions : public CliTest {
 protected:
  // Runs `command` with OUT and the extra arguments appended; fails the test unless it succeeds.
  std::string written(std::vector<std::string> command, const std::string& out,
                      const std::vector<std::string>& extra = {}) {
    // `command` is a copy, so a shared entry of the table stays as it was for the next call. Blur
    // with quality 95 becomes: blur photo.png --radius 3 finer.jpg --quality 95.
    command.push_back(out);
    command.insert(command.end(), extra.begin(), extra.end());
    const ToolRun run = rsimage(command);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file(out);
  }
};

// The frame marker (SOF0, SOF2, ...) of a stream, and its DHT segments before the first scan.
struct Frame {
  // Stays -1 when no frame marker is met, which equals no marker a test expects.
  int marker = -1;
  std::string tables;
};
Frame frame_of(const std::string& jpeg) {
  Frame frame;
  // Starts after the two bytes of the SOI marker, which has no length. The bound keeps the marker
  // and both length bytes readable.
  for (size_t at = 2; at + 3 < jpeg.size() && jpeg[at] == '\xff';) {
    const int marker = static_cast<unsigned char>(jpeg[at + 1]);
    // Entropy-coded data follows the scan header and has no segment lengths to step by.
    if (marker == 0xda) break;
    if (marker >= 0xc0 && marker <= 0xc2) frame.marker = marker;
    // The stored length is big-endian and counts its own two bytes but not the marker's: 0x00 0x1f
    // is 31, so the step is 33 bytes.
    const size_t length = 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    if (marker == 0xc4) frame.tables += jpeg.substr(at, length);
    at += length;
  }
  return frame;
}

// Every command that writes a picture, with its inputs.
const std::vector<std::vector<std::string>> kJpegWriters{
    {"encode", "photo.png"},
    {"blur", "photo.png", "--radius", "3"},
    {"grade", "photo.png", "warm.cube"},
    {"fade", "photo.png", "blurred.png", "--alpha", "96"},
};

TEST_F(CliJpegOptions, EveryCommandTakesTheSameJpegOptions) {
  // The fade entry of the table reads this file, so it must exist before the loop.
  written({"blur", kPhoto, "--radius", "9"}, "blurred.png");
  for (const std::vector<std::string>& command : kJpegWriters) {
    SCOPED_TRACE(command.front());
    const std::string exact = written(command, "exact.jpg");
    const Image pixels = decode_with_turbojpeg(exact);
    EXPECT_EQ(frame_of(exact).marker, 0xc0);

    const std::string finer = written(command, "finer.jpg", {"--quality", "95"});
    EXPECT_TRUE(finer != exact);
    EXPECT_GT(finer.size(), exact.size());
    // Both streams are lossy, so their pixels are only close, not equal.
    EXPECT_GT(psnr(decode_with_turbojpeg(finer), pixels), 30.0);
    // The name says nothing of JPEG here, so --format has to choose it, and the bytes must not
    // change.
    EXPECT_TRUE(written(command, "finer.bin", {"--quality", "95", "--format", "jpeg"}) == finer);

    const std::string optimized = written(command, "optimized.jpg", {"--optimize"});
    // Only the entropy coding differs, so the decoded pixels must match exactly.
    EXPECT_TRUE(decode_with_turbojpeg(optimized).pixels == pixels.pixels);
    EXPECT_LT(optimized.size(), exact.size());
    EXPECT_EQ(frame_of(optimized).marker, 0xc0);
    // Tables of its own, in place of the standard ones of the exact stream.
    EXPECT_FALSE(frame_of(optimized).tables.empty());
    // Without the check for empty tables above, a stream with no DHT before its scan would pass
    // this one.
    EXPECT_TRUE(frame_of(optimized).tables != frame_of(exact).tables);

    const std::string progressive = written(command, "progressive.jpg", {"--progressive"});
    EXPECT_TRUE(decode_with_turbojpeg(progressive).pixels == pixels.pixels);
    EXPECT_EQ(frame_of(progressive).marker, 0xc2);

    const std::string both = written(command, "both.jpg", {"--quality", "95", "--optimize", "--progressive"});
    // Compared with the quality 95 stream, since the default quality gives other pixels.
    EXPECT_TRUE(decode_with_turbojpeg(both).pixels == decode_with_turbojpeg(finer).pixels);
    EXPECT_EQ(frame_of(both).marker, 0xc2);
  }
}

TEST_F(CliJpegOptions, EncodeWritesJpegToAnyNameOrDevice) {
  const std::string exact = written({"encode", kPhoto}, "photo.jpg");
  struct Case {
    std::string out;
    std::vector<std::string> extra;
  };
  // The last case shows that --format wins over the name's extension and may be in capitals.
  for (const Case& c : {Case{"photo.bin", {}}, Case{"photo", {}}, Case{"photo.bin", {"--format", "jpeg"}},
                        Case{"out.png", {"--format", "JPG"}}}) {
    SCOPED_TRACE(c.out);
    EXPECT_TRUE(written({"encode", kPhoto}, c.out, c.extra) == exact);
  }
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--format", "jpeg"}, {"--optimize", "--progressive"}}) {
    // The device gives nothing to read back, so the status and the message stand in for comparing
    // bytes.
    std::vector<std::string> args{"encode", kPhoto, "/dev/null"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("wrote /dev/null"), std::string::npos) << run.err;
  }
}

TEST_F(CliJpegOptions, RefusesJpegOptionsForOtherFormats) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "2", "--quality", "90"}, "--quality applies to JPEG and WebP output only"},
      {{"grade", kPhoto, kWarmCube, "out.ppm", "--optimize"}, "--optimize applies to JPEG output only"},
      {{"fade", kPhoto, kPhoto, "out.jpg", "--format", "pam", "--progressive"}, "out.jpg is written as PAM"},
      {{"encode", kPhoto, "out.bin", "--format", "png"}, "--format"},
      {{"flatten", kWarmCube, "flat.png", "--quality", "90"}, "--quality"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ToolRun run = rsimage(c.args);
    // Status 2 is for options that cannot be used as given, unlike the 1 of a file that is
    // refused.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The options are refused before an output file is left behind.
  EXPECT_TRUE(entries().count("out.png") == 0 && entries().count("out.ppm") == 0 && entries().count("out.jpg") == 0);
}

}  // namespace
}  // namespace rsimage_cli_test
