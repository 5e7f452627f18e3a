// Every way a run of rsimage can go wrong ends the same way: one line "rsimage: error: ..." on standard
// error naming the problem and the file, exit status 1 for a failure and 2 for a wrong command line, and
// nothing new in the folder (no output file, no temporary file) and no existing file changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;

// A command line and the pieces its error message must hold.
struct FailureCase {
  std::vector<std::string> args;
  std::vector<std::string> fragments;
};

class CliErrors : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    const std::string photo = read_file(kPhoto);
    write_file("truncated.png", photo.substr(0, photo.size() / 2));
    std::string corrupt = photo;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    write_file("corrupt.png", corrupt);
    write_file("notes.png", "these are notes, not a picture\n");
    write_file("empty.png", "");
    write_file("bad.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\nred green blue\n");
    write_file("short.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n");
    write_png("small.png", Image(16, 16, {10, 20, 30, 255}));
    write_png("small-cube.png", Image(256, 256, {10, 20, 30, 255}));
    write_png("wide.png", Image(65536, 8, {90, 90, 90, 255}));
    write_png("undecodable.png", Image(8, 65501, {90, 90, 90, 255}));
    std::filesystem::create_directory(at("folder"));
    std::filesystem::create_directory(at("folder.png"));
    std::filesystem::create_hard_link(at(kPhoto), at("link.png"));
    std::filesystem::create_symlink(kPhoto, at("alias.png"));
    std::filesystem::create_symlink("loop-b.png", at("loop-a.png"));
    std::filesystem::create_symlink("loop-a.png", at("loop-b.png"));
    std::filesystem::create_symlink("self.png", at("self.png"));
    for (int link = 0; link < 41; ++link)  // one more than a lookup follows, to a file that is missing
      std::filesystem::create_symlink("chain-" + std::to_string(link + 1) + ".png",
                                      at("chain-" + std::to_string(link) + ".png"));
    std::filesystem::create_symlink("dangling-target.jpg", at("dangling.jpg"));
  }

  // Runs a command that must fail and checks how it failed; `fragments` must all be in the message.
  void expect_failure(const std::vector<std::string>& args, int status, const std::vector<std::string>& fragments,
                      const std::filesystem::path& output = {}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::set<std::string> before = entries();
    const std::string photo_before = read_file(kPhoto);
    const ToolRun run = rsimage(args, {}, output);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("rsimage: error: ")) << lines[0];
    // Nothing that a terminal would take as a control (printable() leaves escaped text as it is).
    EXPECT_EQ(rsimage::printable(lines[0]), lines[0]) << "control bytes in the message";
    for (const std::string& fragment : fragments) EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0];
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(read_file(kPhoto) == photo_before) << "the input was changed";
  }
};

TEST_F(CliErrors, InputsThatCannotBeUsed) {
  const FailureCase cases[] = {
      {{"encode", "missing.png", "out.jpg"}, {"missing.png"}},
      {{"blur", "folder", "out.png", "--radius", "2"}, {"folder"}},
      // The encoder streams its input, so a truncated or corrupt file fails after the output was begun.
      {{"encode", "truncated.png", "out.jpg", "--stripe", "8"}, {"truncated.png"}},
      {{"encode", "corrupt.png", "out.jpg"}, {"corrupt.png"}},
      {{"blur", "truncated.png", "out.png", "--radius", "2"}, {"truncated.png"}},
      {{"fade", kPhoto, "corrupt.png", "out.png"}, {"corrupt.png"}},
      {{"grade", "notes.png", kWarmCube, "out.png"}, {"notes.png"}},
      {{"encode", "empty.png", "out.jpg"}, {"empty.png"}},
      {{"grade", kPhoto, "small-cube.png", "out.png"}, {"small-cube.png: ", "512 x 512 pixels, not 256 x 256"}},
      {{"flatten", "small.png", "out.cube"}, {"small.png: ", "512 x 512"}},
      {{"grade", kPhoto, "bad.cube", "out.png"}, {"bad.cube: ", "line 4"}},
      {{"cube", "import", "missing.cube", "out.png"}, {"missing.cube"}},
      {{"cube", "import", "short.cube", "out.png"}, {"short.cube: ", "2 entries of the 8"}},
      {{"encode", "wide.png", "out.jpg"}, {"wide.png: 65536 x 8 pixels is too large for JPEG"}},
      {{"blur", "wide.png", "out.jpg", "--radius", "1"}, {"out.jpg: 65536 x 8 pixels is too large for JPEG"}},
      {{"encode", "undecodable.png", "out.jpg"},
       {"undecodable.png: 8 x 65501 pixels is too large for JPEG (at most 65500 on a side, the most that common "
        "decoders read)"}},
      {{"fade", kPhoto, "small.png", "out.png"}, {kPhoto, "small.png", "451 x 300", "16 x 16", "same size"}},
      {{"blur", "-", "out.png", "--radius", "1"}, {"standard input"}},  // empty standard input
  };
  for (const FailureCase& c : cases) expect_failure(c.args, 1, c.fragments);
}

// File names, words from files and command-line values reach the message escaped, so that no escape
// sequence of a hostile file or argument reaches the terminal; and a file without line breaks ends at once.
TEST_F(CliErrors, MessagesQuoteInputTextSafely) {
  write_file("evil\x1b[2J.cube", "LUT_3D_SIZE 2\n\x1b]0;owned\x07 1\n");
  write_file("evil.pam", "P7\nWIDTH 1\n\xc2\x9b" "31mRED 1\nENDHDR\n");
  struct Case {
    FailureCase failure;
    int status;
  };
  const Case cases[] = {
      {{{"cube", "import", "evil\x1b[2J.cube", "out.png"},
        {"evil\\x1b[2J.cube: line 2: unknown keyword \"\\x1b]0;owned\\x07\""}}, 1},
      {{{"grade", kPhoto, "evil\x1b[2J.cube", "out.png"}, {"evil\\x1b[2J.cube: line 2:"}}, 1},
      {{{"blur", "evil.pam", "out.png", "--radius", "1"}, {"evil.pam: ", "\"\\xc2\\x9b" "31mRED\""}}, 1},
      {{{"encode", "gone\x1b[1m\xff.png", "out.jpg"}, {"gone\\x1b[1m\\xff.png"}}, 1},
      {{{"blur", kPhoto, "out\x1b[1m.png", "--radius", "1", "--format", "\x1b[5m"}, {"--format", "\\x1b[5m"}}, 2},
      {{{"cube", "import", "/dev/zero", "out.png"}, {"/dev/zero: line 1: a line longer than 4096 bytes"}}, 1},
  };
  for (const Case& c : cases) expect_failure(c.failure.args, c.status, c.failure.fragments);
}

TEST_F(CliErrors, OutputsThatCannotBeWritten) {
  const FailureCase cases[] = {
      {{"blur", kPhoto, "nowhere/out.png", "--radius", "2"}, {"nowhere/out.png: ", "directory 'nowhere' does not exist"}},
      {{"encode", kPhoto, "small.png/out.jpg"}, {"'small.png' is not a directory"}},
      {{"cube", "identity", "folder.png"}, {"folder.png: ", "is a directory"}},
      {{"blur", kPhoto, kPhoto, "--radius", "2"}, {"photo.png: output is the same file as the input photo.png"}},
      {{"blur", kPhoto, "folder/../photo.png", "--radius", "2"}, {"same file"}},
      {{"blur", kPhoto, "alias.png", "--radius", "2"}, {"alias.png: output is the same file as the input photo.png"}},
      {{"grade", kPhoto, "link.png", "link.png"}, {"link.png: output is the same file as the input photo.png"}},
      {{"fade", "small.png", "link.png", "./photo.png"}, {"same file", "link.png"}},
      {{"cube", "import", kWarmCube, "warm.cube", "--format", "png"}, {"same file"}},
      {{"cube", "identity", "loop-a.png"}, {"loop-a.png: cannot write: its symbolic links form a loop"}},
      {{"blur", kPhoto, "self.png", "--radius", "1"}, {"self.png: ", "symbolic links form a loop"}},
      {{"cube", "identity", "chain-0.png"}, {"chain-0.png: ", "symbolic links form a loop"}},
  };
  for (const FailureCase& c : cases) expect_failure(c.args, 1, c.fragments);
}

TEST_F(CliErrors, WrongCommandLines) {
  const FailureCase cases[] = {
      {{}, {"subcommand is required"}},
      {{"sharpen", kPhoto, "out.png"}, {"unknown command 'sharpen'"}},
      {{"cube", "invert", "out.png"}, {"unknown command 'invert'"}},
      {{"encode", kPhoto}, {"OUT is required"}},
      {{"blur", kPhoto, "out.png"}, {"--radius (or --sigma) is required"}},
      {{"blur", kPhoto, "out.png", "--sigma", "105"}, {"--sigma", "out of range (0 to 104.1)"}},
      {{"blur", kPhoto, "out.png", "--sigma", "nan"}, {"--sigma", "'nan' is not a number"}},
      {{"blur", kPhoto, "out.png", "--sigma", "2", "--radius", "2"}, {"excludes"}},
      {{"grade", kPhoto, "new.png"}, {"CUBE is required ('new.png' is no file, so it reads as OUT"}},
      {{"fade", kPhoto, "new.png"}, {"SECOND is required"}},
      {{"grade", kPhoto}, {"CUBE and OUT are required (rsimage grade IN CUBE OUT)"}},
      {{"blur", kPhoto, "out.png", "--radius"}, {"--radius needs a value"}},
      {{"fade", kPhoto, kPhoto, "out.png", "extra.png"}, {"extra.png"}},
      {{"encode", kPhoto, "out.jpg", "--speed", "3"}, {"--speed"}},
      {{"encode", kPhoto, "out.jpg", "--quality", "0"}, {"--quality", "out of range (1 to 100)"}},
      {{"encode", kPhoto, "out.jpg", "--quality", "101"}, {"--quality", "out of range"}},
      {{"encode", kPhoto, "out.jpg", "--quality", "high"}, {"--quality", "'high' is not a whole number"}},
      {{"encode", kPhoto, "out.jpg", "--stripe", "12"}, {"--stripe", "not a multiple of 8"}},
      {{"encode", kPhoto, "out.jpg", "--stripe", "0"}, {"--stripe", "out of range"}},
      {{"encode", kPhoto, "out.jpg", "--restart", "12"}, {"--restart", "not a multiple of 8"}},
      {{"encode", kPhoto, "out.jpg", "--comment", std::string(65534, 'c')}, {"--comment", "65534 bytes"}},
      {{"blur", kPhoto, "out.png", "--radius", "255"}, {"--radius", "out of range (0 to 254)"}},
      {{"blur", kPhoto, "out.png", "--radius", "2.5"}, {"--radius", "not a whole number"}},
      {{"grade", kPhoto, kWarmCube, "out.png", "--intensity", "256"}, {"--intensity", "out of range (0 to 255)"}},
      {{"fade", kPhoto, kPhoto, "out.png", "--alpha", "-1"}, {"--alpha", "out of range (0 to 255)"}},
      {{"cube", "identity", "out.png", "--threads", "0"}, {"--threads", "out of range"}},
      {{"blur", kPhoto, "out.png", "--radius", "1", "--format", "gif"}, {"--format", "gif"}},
      {{"blur", kPhoto, "out.bmp", "--radius", "1"}, {"out.bmp: ", "--format"}},
      {{"blur", kPhoto, "out", "--radius", "1"}, {"out: ", "--format"}},
      {{"encode", kPhoto, "out.png"}, {"out.png: ", "cannot write PNG", ".jpg"}},
      {{"cube", "identity", "cube.jpg"}, {"cube.jpg: ", "cannot write JPEG", ".png"}},
      {{"flatten", kWarmCube, "-", "--format", "jpeg"}, {"--format"}},
      {{"grade", "-", "-", "out.png"}, {"IN and CUBE", "standard input"}},
      {{"fade", "-", "-", "out.png"}, {"FIRST and SECOND", "standard input"}},
  };
  for (const FailureCase& c : cases) expect_failure(c.args, 2, c.fragments);
}

// Bands whose units a restart interval cannot count are refused before anything is written.
TEST_F(CliErrors, RestartBandsThatDoNotFitAnInterval) {
  write_png("broad.png", Image(65500, 72, {90, 90, 90, 255}));
  expect_failure({"encode", "broad.png", "out.jpg", "--restart", "72"}, 1,
                 {"73692 units", "at most 65535", "bands of up to 64 rows fit"});
}

// An image file is no use on a terminal; it is refused before any work.
// A thread that the system will not start (a preloaded library lets only so many start) is the same one
// line wherever it is started: a worker of the pool, a coder of restart bands, the reader of an encode's
// next stripe; nothing is left behind.
TEST_F(CliErrors, AThreadThatCannotStartIsOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* threads;  // that start
  };
  const Case cases[] = {
      {{"blur", kPhoto, "out.png", "--radius", "2", "--threads", "4"}, "2"},
      {{"encode", kPhoto, "out.jpg", "--restart", "--threads", "2"}, "1"},  // the pool's worker starts
      {{"encode", kPhoto, "out.jpg", "--threads", "1"}, "0"},
  };
  const std::set<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Environment environment = preloading({FAILING_THREADS});
    environment.push_back(std::string("RSIMAGE_TEST_THREADS=") + c.threads);
    const ToolRun run = rsimage(c.args, {}, {}, environment);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("rsimage: error: ") + kThreadStartMessage + "\n");
    EXPECT_EQ(entries(), before);
  }
}

TEST_F(CliErrors, StandardOutputOnATerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  expect_failure({"encode", kPhoto, "-"}, 2, {"standard output is a terminal"}, ptsname(terminal));
  close(terminal);
}

TEST_F(CliErrors, AFailedRunLeavesAnExistingOutputAsItWas) {
  write_file("out.jpg", "the previous result");
  write_file("out.png", "the previous result");
  expect_failure({"encode", "truncated.png", "out.jpg", "--stripe", "8"}, 1, {"truncated.png"});
  expect_failure({"grade", kPhoto, "bad.cube", "out.png"}, 1, {"bad.cube"});
  EXPECT_EQ(read_file("out.jpg"), "the previous result");
  EXPECT_EQ(read_file("out.png"), "the previous result");
  // Nor does it create the file that a dangling link names, or change the mode of one it replaces.
  expect_failure({"encode", "truncated.png", "dangling.jpg"}, 1, {"truncated.png"});
  std::filesystem::permissions(at("out.png"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  expect_failure({"blur", "truncated.png", "out.png", "--radius", "1"}, 1, {"truncated.png"});
  EXPECT_EQ(std::filesystem::status(at("out.png")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Permissions do not bind root with its capabilities (the tests run as root in CI, where ctest runs this
// case without them), so these two cases can only be shown where they bind; the directory and
// not-a-directory cases above cover the same paths for every user.
TEST_F(CliErrors, UnreadableInputAndUnwritableDirectory) {
  if (!permissions_bind()) GTEST_SKIP() << "file permissions do not stop this process (root)";
  std::filesystem::permissions(at("small.png"), std::filesystem::perms::none);
  expect_failure({"blur", "small.png", "out.png", "--radius", "1"}, 1, {"small.png"});
  std::filesystem::permissions(at("folder"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  expect_failure({"blur", kPhoto, "folder/out.png", "--radius", "1"}, 1, {"directory 'folder' is not writable"});
}

}  // namespace
}  // namespace rsimage_cli_test
