// Each rsimage command end to end on the bundled photo: the files it writes are read back and compared
// with the host operations run here on the same inputs, and JPEG streams are decoded by libjpeg-turbo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

class CliCommands : public CliTest {
 protected:
  // Runs a command that must succeed, saying nothing but its summary line (and not even that when quiet).
  void succeed(const std::vector<std::string>& args, const std::filesystem::path& input = {}) {
    const ToolRun run = rsimage(args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::find(args.begin(), args.end(), "--quiet") != args.end()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(run.err.starts_with("rsimage: wrote ")) << run.err;
      EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    }
  }
  Image read(const std::string& name) const { return rsimage::read_image(at(name)); }
  Image photo() const { return read(kPhoto); }
};

TEST_F(CliCommands, EncodeWritesTheHostStreamWhichLibjpegTurboDecodes) {
  succeed({"encode", kPhoto, "photo.jpg", "--quality", "90", "--comment", "cat on a sofa"});
  const std::string jpeg = read_file("photo.jpg");

  rsimage::Metadata metadata;  // the photo's profile and XMP, which the tool keeps
  const Image source = rsimage::read_image(at(kPhoto), {}, metadata);
  rsimage::ImageRowSource rows(source);  // holds a reference: the image must outlive it
  rsimage::VectorSink expected;
  rsimage::EncodeOptions options;
  options.quality = 90;
  options.comment = "cat on a sofa";
  options.metadata = metadata;
  rsimage::encode_jpeg(context_, rows, expected, options);
  const std::string expected_jpeg(reinterpret_cast<const char*>(expected.bytes().data()), expected.bytes().size());
  ASSERT_TRUE(jpeg == expected_jpeg) << "the tool wrote " << jpeg.size() << " bytes, the host encoder "
                                     << expected_jpeg.size() << "; first difference at byte "
                                     << std::mismatch(jpeg.begin(), jpeg.end(), expected_jpeg.begin(), expected_jpeg.end()).first - jpeg.begin();

  const Image decoded = decode_with_turbojpeg(jpeg);
  ASSERT_EQ(decoded.width, 451u);
  ASSERT_EQ(decoded.height, 300u);
  EXPECT_GT(psnr(decoded, source), 32.0);
  EXPECT_NE(jpeg.find(std::string("\xFF\xFE\x00\x0F" "cat on a sofa", 17)), std::string::npos);
}

TEST_F(CliCommands, EncodeGivesTheSameFileForEveryStripeHeight) {
  succeed({"encode", kPhoto, "default.jpg"});
  for (const char* stripe : {"8", "16", "296", "304", "65536"}) {
    succeed({"encode", kPhoto, "striped.jpg", "--stripe", stripe, "--threads", "3"});
    EXPECT_EQ(read_file("striped.jpg"), read_file("default.jpg")) << "stripe " << stripe;
  }
}

// --restart writes the host's restart stream; with or without ROWS it decodes to the default file's pixels.
TEST_F(CliCommands, EncodeWithRestartMarkersDecodesToTheDefaultPixels) {
  succeed({"encode", kPhoto, "default.jpg"});
  const Image expected = decode_with_turbojpeg(read_file("default.jpg"));
  succeed({"encode", kPhoto, "bands.jpg", "--restart", "16", "--threads", "3"});
  rsimage::Metadata metadata;
  const Image source = rsimage::read_image(at(kPhoto), {}, metadata);
  rsimage::ImageRowSource rows(source);
  rsimage::VectorSink host;
  rsimage::encode_jpeg(context_, rows, host, {.restart_rows = 16, .metadata = metadata});
  EXPECT_TRUE(read_file("bands.jpg") ==
              std::string(reinterpret_cast<const char*>(host.bytes().data()), host.bytes().size()));
  EXPECT_NE(read_file("bands.jpg").find("\xFF\xD0"), std::string::npos);
  EXPECT_EQ(decode_with_turbojpeg(read_file("bands.jpg")), expected);
  succeed({"encode", kPhoto, "chosen.jpg", "--restart"});
  EXPECT_NE(read_file("chosen.jpg").find("\xFF\xDD\x00\x04"), std::string::npos);
  EXPECT_EQ(decode_with_turbojpeg(read_file("chosen.jpg")), expected);
}

TEST_F(CliCommands, ImageCommandsMatchTheHostOperations) {
  const Image source = photo();
  const Image cube_picture = rsimage::read_cube_file(at(kWarmCube));
  write_png("cube.png", cube_picture);
  Image second = source;  // a second image of the same size, with alpha that varies
  for (size_t i = 0; i < second.pixels.size(); ++i) second.pixels[i] = {uint8_t(i), uint8_t(i >> 3), 200, uint8_t(i >> 5)};
  write_png("second.png", second);

  rsimage::BlurOptions blur;
  blur.radius = 9;
  rsimage::BlurOptions blur_premultiplied;
  blur_premultiplied.radius = 254;
  blur_premultiplied.alpha = rsimage::AlphaMode::premultiplied;
  rsimage::GradeOptions grade_blend;
  rsimage::GradeOptions grade_nearest;
  grade_nearest.intensity = 100;
  grade_nearest.kernel = rsimage::GradeKernel::nearest;
  rsimage::FadeOptions fade;
  fade.alpha = 77;
  rsimage::FadeOptions fade_default;

  const struct {
    std::vector<std::string> args;
    Image expected;
  } cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "9"}, rsimage::stack_blur(context_, source, blur)},
      {{"blur", "second.png", "out.png", "--radius", "254", "--premultiplied", "--threads", "2"},
       rsimage::stack_blur(context_, second, blur_premultiplied)},
      {{"grade", kPhoto, kWarmCube, "out.png"}, rsimage::grade(context_, source, cube_picture, grade_blend)},
      {{"grade", kPhoto, "cube.png", "out.png", "--nearest", "--intensity", "100"},
       rsimage::grade(context_, source, cube_picture, grade_nearest)},
      {{"fade", kPhoto, "second.png", "out.png", "--alpha", "77"}, rsimage::crossfade(context_, source, second, fade)},
      {{"fade", "second.png", kPhoto, "out.png"}, rsimage::crossfade(context_, second, source, fade_default)},
      {{"flatten", "cube.png", "out.png"}, rsimage::flatten(context_, cube_picture)},
      {{"cube", "identity", "out.png"}, rsimage::identity_cube()},
      {{"cube", "import", kWarmCube, "out.png"}, cube_picture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    succeed(c.args);
    EXPECT_TRUE(read("out.png") == c.expected);
  }
}

TEST_F(CliCommands, OutputFormatFollowsTheExtensionOrFormatOption) {
  const Image source = photo();
  for (const char* name : {"out.png", "out.ppm", "out.pam", "OUT.PNG"}) {
    succeed({"blur", kPhoto, name, "--radius", "0", "--premultiplied"});
    EXPECT_TRUE(read(name) == source) << name;  // photo is opaque, so PPM keeps everything too
  }
  succeed({"blur", kPhoto, "out.jpg", "--radius", "0", "--premultiplied"});
  EXPECT_GT(psnr(decode_with_turbojpeg(read_file("out.jpg")), source), 30.0);

  // Standard input and output: PNG unless --format says otherwise; the same bytes as a named file.
  const ToolRun piped = rsimage({"blur", "-", "-", "--radius", "4", "--format", "PAM", "-q"}, at(kPhoto));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  succeed({"blur", kPhoto, "named.pam", "--radius", "4"});
  EXPECT_EQ(piped.out, read_file("named.pam"));
  const ToolRun png = rsimage({"encode", "-", "-", "--quiet"}, at(kPhoto));
  succeed({"encode", kPhoto, "named.jpg"});
  EXPECT_EQ(png.out, read_file("named.jpg"));
}

// An output that is a symbolic link replaces the file it names and keeps the link; one that cannot be
// replaced by renaming (a named pipe here, /dev/null in use) is written as it is.
TEST_F(CliCommands, OutputThroughALinkOrIntoAPipe) {
  write_file("result.png", "an older result");
  std::filesystem::create_symlink("result.png", at("latest.png"));
  succeed({"cube", "identity", "latest.png"});
  EXPECT_TRUE(std::filesystem::is_symlink(at("latest.png")));
  EXPECT_TRUE(read("result.png") == rsimage::identity_cube());

  ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
  const int reader = open(at("pipe.png").c_str(), O_RDONLY | O_NONBLOCK);  // so that the tool's open returns
  ASSERT_GE(reader, 0);
  succeed({"cube", "identity", "pipe.png", "--quiet"});  // the picture fits in the pipe's buffer
  std::string piped(1 << 16, '\0');
  piped.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(reader, piped.data(), piped.size()))));
  close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(at("pipe.png")));
  EXPECT_EQ(piped, read_file("result.png"));
  EXPECT_EQ(entries(), (std::set<std::string>{kPhoto, kWarmCube, "result.png", "latest.png", "pipe.png"}));
}

TEST_F(CliCommands, FlattenWritesEveryLayoutAndTheCubeTextRoundTrips) {
  const Image tiled = rsimage::read_cube_file(at(kWarmCube));
  write_png("cube.png", tiled);
  const Image linear = rsimage::flatten(context_, tiled);

  succeed({"flatten", "cube.png", "entries.rgba"});
  const std::string raw = read_file("entries.rgba");
  ASSERT_EQ(raw.size(), 1u << 20);
  EXPECT_EQ(0, std::memcmp(raw.data(), linear.pixels.data(), raw.size()));

  // .cube out, then back in through both commands that read it: the same tiled cube again.
  succeed({"flatten", "cube.png", "linear.cube"});
  EXPECT_TRUE(rsimage::read_cube_file(at("linear.cube")) == tiled);
  succeed({"cube", "import", "linear.cube", "again.png"});
  EXPECT_TRUE(read("again.png") == tiled);
  EXPECT_EQ(rsimage({"flatten", "linear.cube", "-", "--format", "cube"}).out, read_file("linear.cube"));
}

TEST_F(CliCommands, HelpAndVersion) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"encode", "--help"}, {"blur", "--help"}, {"grade", "-h"}, {"flatten", "--help"},
           {"fade", "--help"}, {"cube", "--help"}, {"cube", "identity", "--help"}, {"cube", "import", "--help"}}) {
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Usage: rsimage"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nExample"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // `rsimage help CMD` is `rsimage CMD --help`.
    std::vector<std::string> help{"help"};
    for (const std::string& word : args)
      if (word[0] != '-') help.push_back(word);
    EXPECT_EQ(rsimage(help).out, run.out);
  }
  for (const char* flag : {"--version", "-V"}) {
    const ToolRun version = rsimage({flag});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rsimage " RSIMAGE_VERSION "\n");
  }
}

// The forms other tools accept: an option given twice takes its last value, the options of every command
// before the command, -- before a name that starts with a dash, and a blur's sigma instead of its radius.
TEST_F(CliCommands, CommandLinesAsOtherToolsTakeThem) {
  write_file("-odd.png", read_file(kPhoto));
  succeed({"blur", kPhoto, "radius3.png", "--radius", "3"});
  succeed({"blur", kPhoto, "radius4.png", "--radius", "4"});
  struct Case {
    std::vector<std::string> args;
    const char* output;
    const char* same_as;
  };
  const Case cases[] = {
      {{"blur", kPhoto, "twice.png", "--radius", "9", "--radius", "3"}, "twice.png", "radius3.png"},
      {{"--threads", "2", "-q", "blur", kPhoto, "before.png", "--radius", "3"}, "before.png", "radius3.png"},
      {{"--threads=1", "blur", "--radius", "3", "--", "-odd.png", "dashed.png"}, "dashed.png", "radius3.png"},
      {{"blur", kPhoto, "sigma.png", "--sigma", "1.9"}, "sigma.png", "radius4.png"},  // radius 3: 1.58, 4: 2.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ToolRun run = rsimage(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(c.output), read_file(c.same_as));
  }
  EXPECT_EQ(rsimage({"-q", "blur", kPhoto, "quiet.png", "--radius", "1"}).err, "");
}

}  // namespace
}  // namespace rsimage_cli_test
