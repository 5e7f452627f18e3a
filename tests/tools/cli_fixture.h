// The fixture of the command-line tests: a scratch folder per test that rsimage runs in, the sample
// files of the source tree, and ways to look at what a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "rsimage/rsimage.h"
#include "tool_runner.h"

namespace rsimage_cli_test {

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // rsimage run in the scratch folder; relative paths in `args` are relative to it.
  ToolRun rsimage(const std::vector<std::string>& args, const std::filesystem::path& input = {},
                  const std::filesystem::path& output = {}, const Environment& environment = {}) const {
    return run_tool(args, scratch_, input, output, environment);
  }

  std::filesystem::path at(const std::string& name) const { return scratch_ / name; }
  void write_file(const std::string& name, const std::string& bytes) const;
  std::string read_file(const std::string& name) const;
  void write_png(const std::string& name, const rsimage::Image& image) const;
  // Every path below the scratch folder, relative to it.
  std::set<std::string> entries() const;

  // The bundled sample photo and colour cube, copied into the scratch folder under these names.
  static constexpr const char* kPhoto = "photo.png";
  static constexpr const char* kWarmCube = "warm.cube";

  rs::Context context_;

 private:
  std::filesystem::path scratch_;
};

// Whether file permissions stop this process: false for root with its capabilities (which reads and
// writes whatever the mode bits say), true for any other user and for root without them.
bool permissions_bind();

// The variables that preload `libraries` (the test's stand-ins for parts of the system) into a run,
// and let AddressSanitizer run behind them: it wants its runtime to be the first library loaded.
Environment preloading(const std::vector<std::string>& libraries);

// The message of a thread that the system would not start.
inline constexpr const char* kThreadStartMessage =
    "could not start a worker thread (Resource temporarily unavailable): ask for fewer --jobs or --threads";

// The image that libjpeg-turbo decodes from a JPEG stream, as RGBA.
rsimage::Image decode_with_turbojpeg(const std::string& jpeg);

// Peak signal-to-noise ratio of the colour components of two images of one size, in dB.
double psnr(const rsimage::Image& a, const rsimage::Image& b);

}  // namespace rsimage_cli_test
