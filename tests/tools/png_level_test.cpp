// --png-level through the built tool, on every command that writes a PNG: each level gives a file that
// decodes to the same pixels, the default is level 6, and the option is refused for a value outside 0..9
// and for an output that is not PNG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

class CliPngLevel : public CliTest {
 protected:
  // Needs args that name out.png as the output, since that is the file read back. Each call
  // overwrites the previous result. The status check is an EXPECT because gtest's ASSERT macros
  // work only in functions that return void.
  std::string written(std::vector<std::string> args) {
    const ToolRun run = rsimage(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file("out.png");
  }
};

TEST_F(CliPngLevel, EveryCommandThatWritesPngTakesTheLevel) {
  const std::vector<std::vector<std::string>> commands{
      {"blur", kPhoto, "out.png", "--radius", "3"},
      {"grade", kPhoto, kWarmCube, "out.png"},
      {"fade", kPhoto, kPhoto, "out.png", "--alpha", "96"},
      {"flatten", kWarmCube, "out.png"},
      {"cube", "identity", "out.png"},
      {"cube", "import", kWarmCube, "out.png", "--hald"},
  };
  for (const std::vector<std::string>& command : commands) {
    // The second word tells the two cube commands apart, as "cube identity" and "cube import".
    SCOPED_TRACE(command.front() + " " + command[1]);
    const std::string plain = written(command);
    // Decoded now, because the next run writes to the same out.png.
    const rsimage::Image pixels = rsimage::read_image(at("out.png"));
    std::vector<std::string> with = command;
    // The level goes in last, so with.back() can swap "6" for "0" and then "9" while the rest of
    // the command stays the same.
    with.insert(with.end(), {"--png-level", "6"});
    EXPECT_TRUE(written(with) == plain) << "the default is not level 6";
    with.back() = "0";
    const std::string stored = written(with);
    EXPECT_EQ(rsimage::read_image(at("out.png")), pixels);
    with.back() = "9";
    const std::string smallest = written(with);
    EXPECT_EQ(rsimage::read_image(at("out.png")), pixels);
    // Level 0 must give a strictly larger file than the default, while level 9 may tie with it.
    EXPECT_GT(stored.size(), plain.size());
    EXPECT_LE(smallest.size(), plain.size());
  }
  const ToolRun help = rsimage({"blur", "--help"});
  EXPECT_NE(help.out.find("--png-level"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("default 6"), std::string::npos) << help.out;
}

TEST_F(CliPngLevel, RefusesLevelsOutOfRangeAndOtherFormats) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected error output, found by substring: "out of range (0 to 9)" matches
    // whatever value is named before it.
    std::string message;
  };
  // The first three cases pair a PNG output with a bad value; the others pass the valid level 3
  // with an output that is not PNG.
  const Case cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "2", "--png-level", "10"}, "--png-level: 10 is out of range (0 to 9)"},
      {{"grade", kPhoto, kWarmCube, "out.png", "--png-level", "-1"}, "out of range (0 to 9)"},
      {{"fade", kPhoto, kPhoto, "out.png", "--png-level", "fast"}, "'fast' is not a whole number"},
      {{"blur", kPhoto, "out.jpg", "--radius", "2", "--png-level", "3"},
       "--png-level applies to PNG output only, and out.jpg is written as JPEG"},
      {{"flatten", kWarmCube, "out.cube", "--png-level", "3"}, "--png-level applies to PNG output only"},
      {{"cube", "identity", "out.ppm", "--png-level", "3"}, "--png-level applies to PNG output only"},
      {{"encode", kPhoto, "out.jpg", "--png-level", "3"}, "--png-level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ToolRun run = rsimage(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Checked once after the loop, over every output name the cases use: a refused run must leave no
  // file behind.
  EXPECT_TRUE(entries().count("out.png") == 0 && entries().count("out.jpg") == 0 && entries().count("out.ppm") == 0 &&
              entries().count("out.cube") == 0);
}

}  // namespace
}  // namespace rsimage_cli_test
