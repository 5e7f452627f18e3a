// Memory follows the data: a small file that claims a vast image is refused from its header, with a
// bounded peak resident memory, and the pixel limit (--max-pixels, RSIMAGE_MAX_PIXELS) refuses larger
// claims on every command that reads images.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

constexpr long kMostKib = 64 * 1024;  // 64 MiB

std::string big_endian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return big_endian(static_cast<uint32_t>(data.size())) + body + big_endian(crc);
}

// An 8-bit RGBA PNG header with checksums in order, followed by an image data chunk of `data`.
std::string png_file(uint32_t width, uint32_t height, bool interlaced, const std::string& data) {
  const std::string header = big_endian(width) + big_endian(height) + std::string{8, 6, 0, 0, static_cast<char>(interlaced)};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", data);
}

// The start of a deflate stream of zeros: a decoder gets a row's first bytes, then the data ends.
std::string deflate_start() {
  const std::string zeros(100000, '\0');
  std::string packed(compressBound(zeros.size()), '\0');
  uLongf size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  return packed.substr(0, 9);
}

// The photo as JPEG with the frame's size changed to `width` x `height` and the data cut after the
// scan's header.
std::string jpeg_claiming(const std::string& jpeg, uint16_t width, uint16_t height) {
  std::string bytes = jpeg.substr(0, jpeg.find("\xff\xda") + 14);
  const size_t frame = bytes.find("\xff\xc0");
  bytes[frame + 5] = static_cast<char>(height >> 8), bytes[frame + 6] = static_cast<char>(height);
  bytes[frame + 7] = static_cast<char>(width >> 8), bytes[frame + 8] = static_cast<char>(width);
  return bytes;
}

// Sets an environment variable for the programs a test runs, and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CliMemory : public CliTest {
 protected:
  // Runs a command that must fail with one error line holding `fragment`.
  ToolRun expect_refusal(const std::vector<std::string>& args, int status, const std::string& fragment) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, status);
    const std::vector<std::string> lines = lines_of(run.err);
    EXPECT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
    return run;
  }
};

TEST_F(CliMemory, SmallFilesClaimingVastImagesCostLittle) {
  ASSERT_EQ(rsimage({"encode", kPhoto, "photo.jpg", "-q"}).status, 0);
  const std::string jpeg = read_file("photo.jpg");
  const std::string ppm = "P6\n30000 30000\n255\n" + std::string(30, '\0');
  ASSERT_EQ(ppm.size(), 49u);
  const std::string interlaced = png_file(1u << 24, 16, true, deflate_start());
  ASSERT_EQ(interlaced.size(), 54u);
  write_file("tall.ppm", ppm);
  write_file("interlaced.png", interlaced);
  write_file("wide.png", png_file(1u << 24, 16, false, deflate_start()));
  write_file("vast.ppm", "P6\n65535 65535\n255\n" + std::string(30, '\0'));
  write_file("cut.jpg", jpeg_claiming(jpeg, 16000, 30000));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"blur", "tall.ppm", "out.png", "--radius", "2"}, "tall.ppm: truncated image: the data ends in row 1 of 30000"},
      {{"encode", "tall.ppm", "out.jpg"}, "tall.ppm: truncated image: the data ends in row 1 of 30000"},
      {{"encode", "interlaced.png", "out.jpg"}, "interlaced.png: truncated PNG: the data ends early"},
      {{"blur", "interlaced.png", "out.png", "--radius", "2"}, "interlaced.png: truncated PNG: the data ends early"},
      {{"blur", "wide.png", "out.png", "--radius", "2"}, "wide.png: truncated PNG: the data ends early"},
      {{"blur", "vast.ppm", "out.png", "--radius", "2"},
       "vast.ppm: the image claims 65535 x 65535 pixels, more than the limit of 1073741824 (--max-pixels)"},
      {{"encode", "vast.ppm", "out.jpg"}, "vast.ppm: the image claims 65535 x 65535 pixels"},
      {{"blur", "cut.jpg", "out.png", "--radius", "2"}, "cut.jpg: truncated JPEG: the data ends early"},
      {{"encode", "cut.jpg", "out.jpg"}, "cut.jpg: truncated JPEG: the data ends early"},
      // A cube picture's size is judged from its header, before it is decoded.
      {{"grade", kPhoto, "cut.jpg", "out.png"}, "cut.jpg: a cube picture must be 512 x 512 pixels, not 16000 x 30000"},
      {{"flatten", "cut.jpg", "out.png"}, "cut.jpg: a cube picture must be 512 x 512 pixels, not 16000 x 30000"},
  };
  const ScopedVariable unset("RSIMAGE_MAX_PIXELS", std::nullopt);
  for (const Case& c : cases) {
    const ToolRun run = expect_refusal(c.args, 1, c.message);
    EXPECT_LT(run.peak_kib, kMostKib) << ::testing::PrintToString(c.args);
  }
}

TEST_F(CliMemory, ThePixelLimitComesFromTheOptionTheVariableOrTheDefault) {
  // The photo has 451 x 300 = 135300 pixels.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    int status;
    const char* message;  // in the error line; nullptr when the command succeeds
  };
  const std::string refused = "photo.png: the image claims 451 x 300 pixels, more than the limit of 135299 ";
  const Case cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "1"}, std::nullopt, 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135300"}, std::nullopt, 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"fade", kPhoto, kPhoto, "out.png", "--max-pixels", "135299"}, std::nullopt, 1, "(--max-pixels)"},
      {{"grade", kPhoto, kWarmCube, "out.png"}, "135299", 1, "(RSIMAGE_MAX_PIXELS)"},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "135300", 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "", 0, nullptr},  // empty: as if unset
      // The option overrides the variable.
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135300"}, "135299", 0, nullptr},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--max-pixels", "135299"}, "135300", 1, "(--max-pixels)"},
      {{"blur", kPhoto, "out.png", "--radius", "1"}, "many", 2, "RSIMAGE_MAX_PIXELS: 'many' is not a whole number"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "0"}, std::nullopt, 2, "--max-pixels: 0 is out of range"},
      {{"encode", kPhoto, "out.jpg", "--max-pixels", "281474976710657"}, std::nullopt, 2, "is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " with RSIMAGE_MAX_PIXELS " + c.variable.value_or("unset"));
    const ScopedVariable variable("RSIMAGE_MAX_PIXELS", c.variable);
    if (!c.message) {
      const ToolRun run = rsimage(c.args);
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    const std::string message = c.status == 1 ? refused + c.message : c.message;
    expect_refusal(c.args, c.status, message);
  }
  // A cube picture is an image read too (the photo stands in for one: it is refused before its size is).
  const ScopedVariable variable("RSIMAGE_MAX_PIXELS", std::nullopt);
  expect_refusal({"flatten", kPhoto, "out.cube", "--max-pixels", "135299"}, 1, refused + "(--max-pixels)");
}

}  // namespace
}  // namespace rsimage_cli_test
