// Batches through the built tool: several inputs with -o DIR, each written under its own name exactly as
// the single-file form writes it, failures reported one per line while the other files are finished,
// and everything that would lose or mix up a file refused before any work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CliBatch : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // The photo in each input format, and a PNG cut short: a bad file among good ones.
    std::filesystem::copy_file(at(kPhoto), at("a.png"));
    ASSERT_EQ(rsimage({"encode", kPhoto, "b.jpg", "--quiet"}).status, 0);
    ASSERT_EQ(rsimage({"blur", kPhoto, "c.ppm", "--radius", "0", "--quiet"}).status, 0);
    write_file("bad.png", read_file(kPhoto).substr(0, 5000));
    std::filesystem::create_directory(at("out"));
    std::filesystem::create_directory(at("single"));
  }

  // The files in a folder of the scratch folder.
  std::set<std::string> files_in(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(at(folder))) names.insert(entry.path().filename());
    return names;
  }
};

struct BatchCommand {
  Args command;  // the command and its options; for grade the cube last, which a batch takes first
  const char* extension;  // of every output, or nullptr: the input's own
};

const BatchCommand kCommands[] = {
    {{"encode", "--quality", "90"}, ".jpg"},
    {{"blur", "--radius", "5"}, nullptr},
    {{"grade", "--intensity", "200", "warm.cube"}, nullptr},
};

std::string batch_output(const BatchCommand& c, const std::string& input) {
  const std::filesystem::path path(input);
  return path.stem().string() + (c.extension ? c.extension : path.extension().string());
}

// Single form of a command: grade takes its cube after IN.
Args single_form(const BatchCommand& c, const std::string& input, const std::string& output) {
  Args words{c.command.front()};
  Args options(c.command.begin() + 1, c.command.end());
  std::string cube;
  if (words.front() == "grade") {
    cube = options.back();
    options.pop_back();
  }
  words.push_back(input);
  if (!cube.empty()) words.push_back(cube);
  words.push_back(output);
  return words + options;
}

TEST_F(CliBatch, OneBadFileIsReportedAndTheOthersAreWrittenExactly) {
  const Args inputs{"a.png", "bad.png", "b.jpg", "c.ppm"};
  for (const BatchCommand& c : kCommands) {
    SCOPED_TRACE(c.command.front());
    std::filesystem::remove_all(at("out"));
    std::filesystem::create_directory(at("out"));
    const ToolRun run = rsimage(c.command + Args{"-o", "out"} + inputs);
    EXPECT_EQ(run.status, 1) << run.err;

    const std::vector<std::string> lines = lines_of(run.err);
    const auto errors = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("rsimage: error: ");
    });
    EXPECT_EQ(errors, 1) << run.err;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("rsimage: error: bad.png: truncated PNG"); }),
              lines.end())
        << run.err;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "rsimage: 3 of 4 files written, 1 failed");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("rsimage: wrote out/"); }), 3)
        << run.err;

    std::set<std::string> expected;
    for (const std::string input : {"a.png", "b.jpg", "c.ppm"}) {
      const std::string name = batch_output(c, input);
      expected.insert(name);
      ASSERT_EQ(rsimage(single_form(c, input, "single/" + name) + Args{"--quiet"}).status, 0);
      EXPECT_TRUE(read_file("out/" + name) == read_file("single/" + name)) << name;
    }
    EXPECT_EQ(files_in("out"), expected);  // nothing of the bad file, no temporaries
  }
}

TEST_F(CliBatch, JobsDoNotChangeTheBytes) {
  Args inputs;
  for (int i = 0; i < 6; ++i)
    for (const std::string name : {"a.png", "b.jpg", "c.ppm"}) {
      const std::string copy = std::to_string(i) + name;
      std::filesystem::copy_file(at(name), at(copy));
      inputs.push_back(copy);
    }
  const Args runs[] = {{"--jobs", "1", "--threads", "1"}, {"--jobs", "18", "--threads", "4"}, {}};
  for (const Args& command : {Args{"blur", "--radius", "3", "--format", "jpeg", "--optimize"},
                              Args{"encode", "--progressive"}, Args{"grade", "warm.cube"}}) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> folders;
    for (const Args& jobs : runs) {
      const std::string folder = command.front() + std::to_string(folders.size());
      std::filesystem::create_directory(at(folder));
      const ToolRun run = rsimage(command + jobs + Args{"-o", folder, "--quiet"} + inputs);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(files_in(folder).size(), inputs.size());
      folders.push_back(folder);
    }
    for (const std::string& name : files_in(folders[0]))
      for (size_t f = 1; f < folders.size(); ++f)
        EXPECT_TRUE(read_file(folders[0] + "/" + name) == read_file(folders[f] + "/" + name)) << name;
  }
}

TEST_F(CliBatch, OutputsAreNamedAfterTheirInputsAndTheFormatTheyGet) {
  std::filesystem::copy_file(at("a.png"), at("UPPER.PNG"));
  std::filesystem::copy_file(at("b.jpg"), at("photo.jpeg"));
  std::filesystem::copy_file(at("a.png"), at("mislabelled.jpg"));  // a PNG, whatever its name says
  std::filesystem::copy_file(at("c.ppm"), at("noext"));
  std::filesystem::copy_file(at("c.ppm"), at("two.dots.ppm"));
  const Args inputs{"UPPER.PNG", "photo.jpeg", "mislabelled.jpg", "noext", "two.dots.ppm"};
  struct Case {
    Args options;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {{"blur", "--radius", "1"}, {"UPPER.PNG", "photo.jpeg", "mislabelled.png", "noext.ppm", "two.dots.ppm"}},
      {{"blur", "--radius", "1", "--format", "pam"}, {"UPPER.pam", "photo.pam", "mislabelled.pam", "noext.pam", "two.dots.pam"}},
      {{"encode"}, {"UPPER.jpg", "photo.jpg", "mislabelled.jpg", "noext.jpg", "two.dots.jpg"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(at("out"));
    std::filesystem::create_directory(at("out"));
    const ToolRun run = rsimage(c.options + Args{"-o", "out/", "--quiet"} + inputs);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files_in("out"), c.names) << c.options.back();
  }
  // Each is written in the format its name says.
  EXPECT_EQ(read_file("out/noext.jpg").substr(0, 3), "\xFF\xD8\xFF");
}

// Whatever would lose or mix up a file stops the batch before any file is read or written.
TEST_F(CliBatch, RefusedBeforeAnyWork) {
  std::filesystem::create_directory(at("sub"));
  std::filesystem::copy_file(at("a.png"), at("sub/a.png"));
  std::filesystem::copy_file(at("c.ppm"), at("sub/c.png"));
  std::filesystem::create_hard_link(at("b.jpg"), at("out/b.jpg"));
  std::filesystem::copy_file(at("a.png"), at("cube.png"));
  ASSERT_EQ(rsimage({"cube", "identity", "sub/cube.png", "--quiet"}).status, 0);
  struct Case {
    Args args;
    int status;
    std::string fragment;
  };
  const Case cases[] = {
      {{"blur", "--radius", "1", "-o", "out", "a.png", "c.ppm", "sub/a.png"}, 2,
       "a.png and sub/a.png would both be written to out/a.png"},
      {{"blur", "--radius", "1", "-o", "out", "--format", "png", "c.ppm", "sub/c.png"}, 2,
       "c.ppm and sub/c.png would both be written to out/c.png"},
      {{"encode", "-o", "out", "a.png", "a.png"}, 2, "would both be written to out/a.jpg"},
      {{"blur", "--radius", "1", "-o", "sub", "c.ppm", "sub/a.png"}, 1,
       "sub/a.png: output is the same file as the input sub/a.png"},
      {{"encode", "-o", "out", "a.png", "b.jpg"}, 1, "out/b.jpg: output is the same file as the input b.jpg"},
      {{"grade", "-o", "sub", "sub/cube.png", "cube.png"}, 1, "sub/cube.png: output is the same file as the input sub/cube.png"},
      {{"blur", "--radius", "1", "-o", "missing", "a.png"}, 1, "missing: the output folder does not exist"},
      {{"blur", "--radius", "1", "-o", "a.png", "c.ppm"}, 1, "a.png: the output folder is not a folder"},
      {{"blur", "--radius", "1", "-o", "out", "a.png", "-"}, 2, "standard input ('-') is no input of a batch"},
      {{"grade", "-o", "out", "-", "a.png"}, 2, "standard input ('-') is no input of a batch"},
      {{"grade", "-o", "out", "warm.cube"}, 2, "needs CUBE and then at least one IN"},
      {{"grade", "-o", "out", "a.png", "c.ppm", "sub/a.png"}, 1, "a.png: a cube picture must be 512 x 512 pixels"},
      {{"blur", "--radius", "1", "-o", "out", "--quality", "90", "c.ppm", "b.jpg"}, 2,
       "--quality applies to JPEG and WebP output only, and out/c.ppm would be written as PPM"},
      {{"blur", "--radius", "1", "a.png", "x.png", "y.png"}, 2, "unexpected argument 'y.png'"},
      {{"blur", "--radius", "1", "a.png", "x.png", "--jobs", "2"}, 2, "--jobs requires --output-dir"},
      {{"blur", "--radius", "1", "-o", "out", "--jobs", "0", "a.png"}, 2, "--jobs"},
      {{"fade", "-o", "out", "a.png", "a.png"}, 2, "-o"},
  };
  const std::set<std::string> before = entries();
  for (const Case& c : cases) {
    const ToolRun run = rsimage(c.args);
    EXPECT_EQ(run.status, c.status) << c.fragment << "\n" << run.err;
    EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(entries(), before) << c.fragment;
  }
  EXPECT_EQ(read_file("out/b.jpg"), read_file("b.jpg"));
}

// Outputs of different names are told apart by the file each would write, links followed: two that are
// one file through symbolic links are refused before any work, two hard links of one file are two names
// that each get their own result, and a device such as /dev/null takes any number of results.
TEST_F(CliBatch, OutputsThatAreOneFileAreRefused) {
  for (const std::string name : {"x.png", "y.png", "d1.png", "d2.png", "e.png", "f.png", "g.png", "alias.png"})
    std::filesystem::copy_file(at("a.png"), at(name));
  write_file("out/real.png", "an earlier result");
  std::filesystem::create_symlink("real.png", at("out/x.png"));
  std::filesystem::create_symlink("real.png", at("out/y.png"));
  std::filesystem::create_symlink("gone.png", at("out/d1.png"));
  std::filesystem::create_symlink("gone.png", at("out/d2.png"));
  std::filesystem::create_symlink("f.png", at("out/e.png"));
  std::filesystem::create_symlink("../out/../out/g.png", at("out/alias.png"));
  const std::pair<Args, std::string> refused[] = {
      {{"x.png", "y.png"}, "out/x.png and out/y.png are one file, so the results of x.png and y.png would replace "
                           "each other; remove the link or run them as two batches"},
      {{"d2.png", "c.ppm", "d1.png"}, "out/d2.png and out/d1.png are one file"},
      {{"e.png", "f.png"}, "out/e.png and out/f.png are one file"},
      {{"g.png", "alias.png"}, "out/g.png and out/alias.png are one file"},
  };
  const std::set<std::string> before = entries();
  for (const auto& [inputs, message] : refused) {
    const ToolRun run = rsimage(Args{"blur", "--radius", "1", "-o", "out"} + inputs);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("rsimage: error: " + message)) << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(entries(), before) << message;
  }
  EXPECT_TRUE(read_file("out/real.png") == "an earlier result");

  std::filesystem::create_hard_link(at("out/real.png"), at("out/c.png"));
  std::filesystem::rename(at("out/real.png"), at("out/a.png"));
  std::filesystem::create_symlink("/dev/null", at("out/a.jpg"));
  std::filesystem::create_symlink("/dev/null", at("out/c.jpg"));
  const ToolRun linked = rsimage({"blur", "--radius", "2", "--format", "png", "-o", "out", "-q", "a.png", "c.ppm"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  ASSERT_EQ(rsimage({"blur", "--radius", "2", "--format", "png", "c.ppm", "single/c.png", "-q"}).status, 0);
  EXPECT_TRUE(read_file("out/c.png") == read_file("single/c.png"));
  EXPECT_NE(read_file("out/a.png"), read_file("out/c.png"));
  const ToolRun devices = rsimage({"encode", "-o", "out", "-q", "a.png", "c.ppm"});
  EXPECT_EQ(devices.status, 0) << devices.err;
}

// A file name that has to be escaped is escaped once, and said once, in the line of its failure.
TEST_F(CliBatch, AFailureNamesItsFileOnce) {
  write_file("bad\x01.png", "not an image");
  const ToolRun run = rsimage({"blur", "--radius", "2", "-o", "out", "-q", "a.png", "bad\x01.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rsimage: error: bad\\x01.png: not an image of a known format (PNG, JPEG, binary PPM or PAM, WebP, TIFF, HEIC or AVIF)\n");
}

TEST_F(CliBatch, QuietPrintsOnlyTheFailures) {
  const ToolRun run = rsimage({"blur", "--radius", "2", "-o", "out", "-q", "a.png", "bad.png", "c.ppm"});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(run.err.starts_with("rsimage: error: bad.png: ")) << run.err;
  EXPECT_EQ(files_in("out"), (std::set<std::string>{"a.png", "c.ppm"}));
}

// An output folder that cannot be written fails every file on its own line, naming it; nothing is left.
TEST_F(CliBatch, EveryFileFailsOnItsOwnLine) {
  if (!permissions_bind()) GTEST_SKIP() << "file permissions do not stop this process (root)";
  std::filesystem::permissions(at("out"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const ToolRun run = rsimage({"encode", "-o", "out", "a.png", "c.ppm"});
  std::filesystem::permissions(at("out"), std::filesystem::perms::owner_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("rsimage: error: out/a.jpg: cannot write"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rsimage: error: out/c.jpg: cannot write"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rsimage: 0 of 2 files written, 2 failed"), std::string::npos) << run.err;
  EXPECT_TRUE(files_in("out").empty());
}

// A batch holds about --jobs files at a time, whatever its length: one at a time it peaks where a single
// file does, two at a time below twice that (each file holds its image and the blurred result).
TEST_F(CliBatch, MemoryFollowsTheJobsNotTheFiles) {
  rsimage::Image image(1500, 1500);  // 9 MiB of pixels, a smooth picture that compresses quickly
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      image.row(y)[x] = {static_cast<uint8_t>(x * 255 / image.width), static_cast<uint8_t>(y * 255 / image.height),
                         static_cast<uint8_t>(x + y), 255};
  Args inputs;
  for (int i = 0; i < 6; ++i) {
    inputs.push_back("big-" + std::to_string(i) + ".png");
    write_png(inputs.back(), image);
  }
  // AddressSanitizer holds freed memory back for a while, which would add up over the files.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const Environment reuse{"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"};
  const Args blur{"blur", "--radius", "4", "--quiet"};
  const ToolRun single = rsimage(blur + Args{inputs[0], "single/big.png"}, {}, {}, reuse);
  ASSERT_EQ(single.status, 0) << single.err;
  const ToolRun one = rsimage(blur + Args{"--jobs", "1", "-o", "out"} + inputs, {}, {}, reuse);
  ASSERT_EQ(one.status, 0) << one.err;
  const ToolRun two = rsimage(blur + Args{"--jobs", "2", "-o", "out"} + inputs, {}, {}, reuse);
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_LT(one.peak_kib, single.peak_kib * 13 / 10) << "one file: " << single.peak_kib << " KiB";
  EXPECT_LT(two.peak_kib, single.peak_kib * 23 / 10) << "one file: " << single.peak_kib << " KiB";
}

// A job thread that the system will not start (a preloaded library lets only so many start) stops the
// batch without losing what is done: one line says so, the files already begun are finished and kept
// whole, no further file is begun, and the summary counts them.
TEST_F(CliBatch, AJobThreadThatCannotStartStopsTheBatchAndKeepsWhatIsDone) {
  Args inputs;
  for (int i = 0; i < 12; ++i) {
    inputs.push_back("photo-" + std::to_string(i) + ".png");
    std::filesystem::copy_file(at(kPhoto), at(inputs.back()));
  }
  const Args blur{"blur", "--radius", "3"};
  ASSERT_EQ(rsimage(blur + Args{kPhoto, "single/photo.png", "-q"}).status, 0);
  for (const char* threads : {"0", "1", "3"}) {  // of the --jobs 6 that the batch asks for
    SCOPED_TRACE(std::string(threads) + " threads start");
    std::filesystem::remove_all(at("out"));
    std::filesystem::create_directory(at("out"));
    Environment environment = preloading({FAILING_THREADS});
    environment.push_back(std::string("RSIMAGE_TEST_THREADS=") + threads);
    const ToolRun run = rsimage(blur + Args{"--jobs", "6", "--threads", "1", "-o", "out"} + inputs, {}, {}, environment);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = lines_of(run.err);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("rsimage: error: ") + kThreadStartMessage), 1) << run.err;
    const std::set<std::string> written = files_in("out");
    for (const std::string& name : written) EXPECT_TRUE(read_file("out/" + name) == read_file("single/photo.png")) << name;
    const size_t count = written.size();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "rsimage: " + std::to_string(count) + " of 12 files written, " + std::to_string(12 - count) +
                                " not started");
    EXPECT_EQ(lines.size(), count + 2) << run.err;  // a line for each file written, the error and the summary
  }
}

// A job thread that cannot start fails the run even when the threads started before it have written
// every file by then (the failing start takes a tenth of a second, three tiny files far less): the
// error line and the exit status agree.
TEST_F(CliBatch, AJobThreadThatCannotStartFailsTheRunThoughEveryFileIsWritten) {
  Args inputs;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back("tiny-" + std::to_string(i) + ".ppm");
    write_file(inputs.back(), "P6\n2 2\n255\n" + std::string(12, '\x40'));
  }
  Environment environment = preloading({FAILING_THREADS});
  environment.push_back("RSIMAGE_TEST_THREADS=1");  // the first job thread of the two asked for
  const ToolRun run =
      rsimage(Args{"blur", "--radius", "1", "--jobs", "3", "--threads", "1", "-o", "out"} + inputs, {}, {}, environment);
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = lines_of(run.err);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("rsimage: error: ") + kThreadStartMessage), 1) << run.err;
  const size_t count = files_in("out").size();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "rsimage: " + std::to_string(count) + " of 3 files written" +
                              (count < 3 ? ", " + std::to_string(3 - count) + " not started" : ""));
}

// Files written at once under temporary names (where the file system has no unnamed files) are all
// removed when a signal ends the batch, not only the one named last.
TEST_F(CliBatch, AnInterruptedBatchLeavesNoTemporaries) {
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const Environment named_only{std::string("LD_PRELOAD=") + NO_UNNAMED_FILES,
                               "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
  // Inputs through named pipes, fed half an image each: both files stop mid-way, their outputs open.
  std::string ppm = "P6\n1024 1024\n255\n";
  std::mt19937 random(7);
  for (size_t i = 0; i < size_t{1024} * 1024 * 3; ++i) ppm += static_cast<char>(random());
  for (const char* name : {"a.pipe", "b.pipe"}) ASSERT_EQ(mkfifo(at(name).c_str(), 0600), 0);
  ToolProcess tool({"encode", "--jobs", "2", "--quality", "100", "-o", "out", "a.pipe", "b.pipe"}, at("."), false,
                   named_only);
  int pipes[2];
  for (int i = 0; i < 2; ++i) {
    pipes[i] = open(at(i == 0 ? "a.pipe" : "b.pipe").c_str(), O_WRONLY);
    ASSERT_GE(pipes[i], 0);
    ASSERT_EQ(write(pipes[i], ppm.data(), ppm.size() / 2), static_cast<ssize_t>(ppm.size() / 2));
  }
  const auto temporaries = [&] {
    size_t count = 0;
    for (const std::string& name : files_in("out")) count += name.starts_with(".a.jpg.rsimage-") || name.starts_with(".b.jpg.rsimage-");
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporaries() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(temporaries(), 2u) << "the two outputs were not being written at once";
  ASSERT_EQ(kill(tool.pid(), SIGTERM), 0);
  const ToolRun run = tool.wait();
  for (int fd : pipes) close(fd);
  EXPECT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_TRUE(files_in("out").empty()) << *files_in("out").begin();
}

}  // namespace
}  // namespace rsimage_cli_test
