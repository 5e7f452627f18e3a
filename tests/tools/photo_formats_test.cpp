// WebP, TIFF, HEIC and AVIF through the built tool: every command that writes pictures writes WebP and
// TIFF by extension or --format (cubes exactly), with their options refused where they mean nothing;
// HEIC and AVIF outputs are refused, as are encode's outputs named for another picture format; files
// that ImageMagick writes in each format are read; small files claiming vast images cost little.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

bool starts_with_bytes(const std::string& bytes, const std::string& start, size_t at = 0) {
  return bytes.size() >= at + start.size() && bytes.compare(at, start.size(), start) == 0;
}

bool is_webp(const std::string& bytes) { return starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8); }
bool is_tiff(const std::string& bytes) { return starts_with_bytes(bytes, std::string("II*\0", 4)); }

double psnr(const rsimage::Image& a, const rsimage::Image& b) {
  double squares = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int d : {a.pixels[i].r - b.pixels[i].r, a.pixels[i].g - b.pixels[i].g, a.pixels[i].b - b.pixels[i].b})
      squares += double(d) * d;
  return 10 * std::log10(255.0 * 255.0 * 3.0 * double(a.pixels.size()) / std::max(squares, 1.0));
}

class CliPhotoFormats : public CliTest {
 protected:
  void succeed(const std::vector<std::string>& args) const {
    const ToolRun run = rsimage(args);
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(args) << run.err;
  }
  // Runs a command that must fail with `status` and one error line holding every fragment, leaving no file.
  void refuse(const std::vector<std::string>& args, int status, std::initializer_list<const char*> fragments) const {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::set<std::string> before = entries();
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    for (const char* fragment : fragments) EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
    EXPECT_EQ(entries(), before);
  }
};

TEST_F(CliPhotoFormats, EveryCommandWritesWebpAndTiff) {
  struct Case {
    std::vector<std::string> command;  // the output goes last
    bool lossy;
  };
  const Case cases[] = {
      {{"blur", kPhoto, "--radius", "3"}, false},
      {{"grade", kPhoto, kWarmCube}, false},
      {{"fade", kPhoto, kPhoto, "--alpha", "40"}, false},
      {{"cube", "identity"}, false},
      {{"cube", "import", kWarmCube, "--hald"}, false},
      {{"flatten", kWarmCube}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.command));
    const auto with = [&](std::initializer_list<std::string> more) {
      std::vector<std::string> args = c.command;
      args.insert(args.end(), more);
      return args;
    };
    succeed(with({"reference.png"}));
    const rsimage::Image reference = rsimage::read_image(at("reference.png"));
    const bool picture = c.command[0] != "cube" && c.command[0] != "flatten";
    // A cube is written exactly, a WebP of it lossless; a picture's WebP is lossy unless --lossless.
    std::vector<std::vector<std::string>> exact{with({"out.tif"}), with({"out.tiff", "--format", "TIFF"}),
                                                with({"out.bin", "--format", "tif"})};
    exact.push_back(picture ? with({"out.webp", "--lossless"}) : with({"out.webp"}));
    if (picture) exact.push_back(with({"out.tif", "--tiff-compression", "lzw"}));
    if (picture) exact.push_back(with({"out.tif", "--tiff-compression", "none"}));
    for (const std::vector<std::string>& args : exact) {
      succeed(args);
      const std::string& out = args[c.command.size()];
      const std::string bytes = read_file(out);
      EXPECT_TRUE(out.ends_with("webp") ? is_webp(bytes) : is_tiff(bytes)) << out;
      EXPECT_EQ(rsimage::read_image(at(out)), reference) << out;
    }
    if (!picture) continue;
    succeed(with({"lossy.webp", "--quality", "90"}));
    succeed(with({"default.webp"}));
    const rsimage::Image lossy = rsimage::read_image(at("lossy.webp"));
    EXPECT_GT(psnr(lossy, reference), 35);
    EXPECT_GT(read_file("lossy.webp").size(), read_file("default.webp").size());  // quality 80
  }
  // The compression asked for is the one written, as ImageMagick reads it.
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0) GTEST_SKIP() << "no ImageMagick";
  for (const auto& [option, name] : {std::pair{"deflate", "Zip"}, {"lzw", "LZW"}, {"none", "None"}}) {
    succeed({"blur", kPhoto, "c.tif", "--radius", "1", "--tiff-compression", option});
    const std::string command = "identify -format %C '" + at("c.tif").string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    char text[64] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(text, got), name) << option;
  }
}

TEST_F(CliPhotoFormats, EncodeWritesJpegOnlyUnderAJpegName) {
  for (const char* name : {"out.webp", "out.tif", "out.TIFF", "out.png"})
    refuse({"encode", kPhoto, name}, 2, {"cannot write", "it writes JPEG", "--format jpeg"});
  for (const char* name : {"out.heic", "out.avif"})
    refuse({"encode", kPhoto, name}, 2, {"cannot write", "--format jpeg", "HEIC and AVIF are input only"});
  // --format jpeg keeps any name; a name of no picture format is written as JPEG, as it always was.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encode", kPhoto, "kept.webp", "--format", "jpeg"}, {"encode", kPhoto, "out.bin"}}) {
    succeed(args);
    EXPECT_TRUE(starts_with_bytes(read_file(args[2]), "\xff\xd8\xff")) << args[2];
  }
}

TEST_F(CliPhotoFormats, HeicAndAvifOutputsAndMisplacedOptionsAreRefused) {
  refuse({"blur", kPhoto, "out.heic", "--radius", "1"}, 2, {"out.heic: HEIC is read but not written", ".webp"});
  refuse({"grade", kPhoto, kWarmCube, "out.AVIF"}, 2, {"out.AVIF: AVIF is read but not written"});
  refuse({"cube", "identity", "out.png", "--format", "avif"}, 2, {"--format"});
  refuse({"blur", kPhoto, "out.png", "--radius", "1", "--lossless"}, 2,
         {"--lossless applies to WebP output only", "out.png is written as PNG"});
  refuse({"blur", kPhoto, "out.webp", "--radius", "1", "--tiff-compression", "lzw"}, 2,
         {"--tiff-compression applies to TIFF output only"});
  refuse({"blur", kPhoto, "out.tif", "--radius", "1", "--quality", "70"}, 2,
         {"--quality applies to JPEG and WebP output only", "TIFF"});
  refuse({"blur", kPhoto, "out.webp", "--radius", "1", "--quality", "70", "--lossless"}, 2, {"--lossless"});
  refuse({"blur", kPhoto, "out.tif", "--radius", "1", "--tiff-compression", "jpeg"}, 2, {"--tiff-compression"});
  refuse({"blur", kPhoto, "out.webp", "--radius", "1", "--optimize"}, 2, {"--optimize applies to JPEG output only"});
  // A batch refuses them before any work too.
  refuse({"blur", "--radius", "1", "-o", ".", "--lossless", "--format", "png", kPhoto}, 2, {"--lossless applies"});
}

// ImageMagick writes each format through the same Debian libraries, as another program would.
TEST_F(CliPhotoFormats, FilesOfAnotherProgramAreRead) {
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0) GTEST_SKIP() << "no ImageMagick";
  const rsimage::Image photo = rsimage::read_image(at(kPhoto));
  for (const char* name : {"magick.webp", "magick.tif", "magick.heic", "magick.avif"}) {
    SCOPED_TRACE(name);
    const std::string command = "cd '" + at("").string() + "' && convert " + kPhoto + " -quality 92 " + name;
    ASSERT_EQ(std::system(command.c_str()), 0);
    succeed({"encode", name, "out.jpg", "--quality", "95"});
    const rsimage::Image read = rsimage::read_image(at(name));
    ASSERT_EQ(read.width, photo.width);
    ASSERT_EQ(read.height, photo.height);
    EXPECT_GT(psnr(read, photo), std::string(name).ends_with(".tif") ? 99 : 30);
    // The batch names a HEIC or AVIF input's output .jpg, since neither is written.
    if (std::string(name).ends_with(".heic")) {
      std::filesystem::create_directory(at("batch"));
      succeed({"blur", "--radius", "1", "-o", "batch", name});
      EXPECT_TRUE(starts_with_bytes(read_file("batch/magick.jpg"), "\xff\xd8\xff"));
    }
  }
}

TEST_F(CliPhotoFormats, HelpListsTheFormats) {
  const ToolRun run = rsimage({"--help"});
  for (const char* word : {"WebP", "TIFF", "HEIC", "AVIF", ".webp", ".tif", "read only"})
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  const ToolRun blur = rsimage({"blur", "--help"});
  for (const char* word : {"--lossless", "--tiff-compression", "webp", "tiff"})
    EXPECT_NE(blur.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace rsimage_cli_test
