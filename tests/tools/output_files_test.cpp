// How rsimage puts an output file in place: a replaced file keeps its mode and owner, symbolic links are
// followed to the file they name (created when it is missing), names up to the file system's limit work,
// and a run that is killed or interrupted leaves the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdlib.h>
#include <thread>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

namespace fs = std::filesystem;

// Where rsimage makes an output: an unnamed file where the file system has them, a named temporary where
// it has not (a file system that a preloaded library stands for, refusing O_TMPFILE).
enum class FileSystem { with_unnamed_files, without_unnamed_files };

class OutputFiles : public CliTest, public ::testing::WithParamInterface<FileSystem> {
 protected:
  bool unnamed_files() const { return GetParam() == FileSystem::with_unnamed_files; }

  Environment environment() const {
    if (unnamed_files()) return {};
    // AddressSanitizer wants its runtime to be the first library loaded, and a preloaded one comes before it.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + NO_UNNAMED_FILES,
            "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
  }

  // Writes the 512 x 512 identity cube to `out`, which must work.
  void write_cube(const std::string& out) {
    const ToolRun run = rsimage({"cube", "identity", out, "--quiet"}, {}, {}, environment());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }

  void expect_identity_cube(const std::string& name) {
    struct stat file {};
    ASSERT_EQ(lstat(at(name).c_str(), &file), 0) << name << " was not made";
    EXPECT_TRUE(S_ISREG(file.st_mode)) << name;
    const rsimage::Image made = rsimage::read_image(at(name));
    EXPECT_TRUE(made.pixels == rsimage::identity_cube().pixels) << name;
  }
};

TEST_P(OutputFiles, AReplacedFileKeepsItsModeAndOwner) {
  struct Case {
    mode_t mode;
    std::optional<std::pair<uid_t, gid_t>> owner;  // given to the file first, where this user may
  };
  const Case cases[] = {
      {0600, {}}, {0640, {}}, {0444, {}}, {0755, {}}, {0604, std::pair<uid_t, gid_t>{4321, 8765}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(at("out.png"));
    write_file("out.png", "the previous result");
    ASSERT_EQ(chmod(at("out.png").c_str(), c.mode), 0);
    if (c.owner && chown(at("out.png").c_str(), c.owner->first, c.owner->second) != 0) {
      std::cout << "[ SKIPPED  ] giving a file to another owner needs root\n";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(stat(at("out.png").c_str(), &before), 0);
    write_cube("out.png");
    expect_identity_cube("out.png");
    struct stat after {};
    ASSERT_EQ(stat(at("out.png").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// A new file gets the mode that creating it plainly would give: 0666 less the umask.
TEST_P(OutputFiles, ANewFileGetsTheModeTheUmaskLeaves) {
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& [mask, mode] : cases) {
    SCOPED_TRACE(mask);
    fs::remove(at("new.png"));
    const mode_t previous = umask(mask);  // the run inherits it
    write_cube("new.png");
    umask(previous);
    struct stat made {};
    ASSERT_EQ(stat(at("new.png").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, mode);
  }
}

// Files of a batch are made side by side, and each gets exactly what the umask leaves, whatever the
// others do at the time: the process's umask is never changed, not even for a moment to read it. Some of
// the runs preload a umask() that lets every other thread see each change of the mask, so that a batch
// that changed it would fail on every run, not only on an unlucky one.
TEST_P(OutputFiles, EveryFileOfABatchGetsTheModeTheUmaskLeaves) {
  std::vector<std::string> args{"blur", "--radius", "1", "--jobs", "8", "--quiet", "-o", "batch"};
  for (int i = 0; i < 40; ++i) {
    args.push_back("in-" + std::to_string(i) + ".png");
    write_png(args.back(), rsimage::Image(16, 16, {uint8_t(i), 20, 30, 255}));
  }
  std::vector<std::string> shims;
  if (!unnamed_files()) shims.push_back(NO_UNNAMED_FILES);
  const Environment plain = shims.empty() ? Environment{} : preloading(shims);
  shims.push_back(SLOW_UMASK);
  const Environment slow = preloading(shims);
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
    for (int run = 0; run < 6; ++run) {
      SCOPED_TRACE("umask 0" + std::to_string(mask >> 3 & 7) + std::to_string(mask & 7) + ", run " + std::to_string(run));
      fs::remove_all(at("batch"));
      fs::create_directory(at("batch"));
      const mode_t previous = umask(mask);  // the run inherits it
      const ToolRun made = rsimage(args, {}, {}, run < 2 ? slow : plain);
      umask(previous);
      ASSERT_EQ(made.status, 0) << made.err;
      size_t right = 0;
      for (const auto& entry : fs::directory_iterator(at("batch"))) {
        struct stat file {};
        ASSERT_EQ(stat(entry.path().c_str(), &file), 0);
        right += (file.st_mode & 07777) == mode;
      }
      EXPECT_EQ(right, 40u);
    }
  }
}

// A run that fails after its output was begun leaves the folder as it was: no output, no temporary, an
// existing output unchanged, and no file created where a dangling link points.
TEST_P(OutputFiles, AFailedRunLeavesTheFolderAsItWas) {
  const std::string photo = read_file(kPhoto);
  write_file("truncated.png", photo.substr(0, photo.size() / 2));
  write_file("bad.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\nred green blue\n");
  write_file("out.jpg", "the previous result");
  fs::create_symlink("missing.jpg", at("dangling.jpg"));
  const std::vector<std::string> cases[] = {
      {"encode", "truncated.png", "out.jpg", "--stripe", "8"},  // the encoder fails once it has begun
      {"encode", "truncated.png", "new.jpg"},
      {"encode", "truncated.png", "dangling.jpg"},
      {"encode", "truncated.png", std::string(251, 'n') + ".jpg"},
      {"grade", kPhoto, "bad.cube", "out.jpg"},  // fails before the output is begun
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::set<std::string> before = entries();
    const ToolRun run = rsimage(args, {}, {}, environment());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(read_file("out.jpg"), "the previous result");
  }
}

// A link is followed to the end of its chain; the file there is replaced or, if missing, created, and
// every link stays as it was.
TEST_P(OutputFiles, SymbolicLinksAreFollowedToTheFileTheyName) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string out;
    std::string made;  // the file the run must make
  };
  fs::create_directory(at("sub"));
  const std::string absolute = at("absolute.png").string();
  const Case cases[] = {
      {{{"dangling.png", "made.png"}}, "dangling.png", "made.png"},
      {{{"first.png", "second.png"}, {"second.png", "sub/third.png"}, {"sub/third.png", "../chained.png"}},
       "first.png", "chained.png"},
      {{{"sub/up.png", "../from-sub.png"}}, "sub/up.png", "from-sub.png"},
      {{{"sub/down.png", "deeper/../in-sub.png"}}, "sub/down.png", "sub/in-sub.png"},
      {{{"to-absolute.png", absolute}}, "to-absolute.png", "absolute.png"},
      {{{"to-photo.png", kPhoto}}, "to-photo.png", kPhoto},  // an existing file is replaced
  };
  fs::create_directory(at("sub/deeper"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    for (const auto& [name, points_to] : c.links) fs::create_symlink(points_to, at(name));
    std::set<std::string> expected = entries();
    expected.insert(c.made);
    write_cube(c.out);
    EXPECT_EQ(entries(), expected);
    for (const auto& [name, points_to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(at(name)))) << name << " is no longer a link";
      EXPECT_EQ(fs::read_symlink(at(name)), points_to);
    }
    expect_identity_cube(c.made);
  }
}

// A name up to the file system's limit (255 bytes here) is written although the temporary file the
// output is made in could not have a longer one.
TEST_P(OutputFiles, NamesUpToTheLimitWork) {
  for (const size_t length : {240, 250, 251, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".png";
    std::set<std::string> expected = entries();
    expected.insert(name);
    write_cube(name);
    EXPECT_EQ(entries(), expected);
    expect_identity_cube(name);
    fs::remove(at(name));
  }
  // Replacing a file of such a name. (Built by append: GCC 12 warns, wrongly, that the string's move in
  // `std::string(251, 'l') + ".png"` reads past it.)
  const std::string long_name = std::string(251, 'l').append(".png");
  write_file(long_name, "the previous result");
  write_cube(long_name);
  expect_identity_cube(long_name);
}

// Noise, so that its JPEG stream is long: 1024 x 1024 pixels as a binary PPM, fed in two halves.
std::string noise_ppm() {
  std::string ppm = "P6\n1024 1024\n255\n";
  uint32_t state = 12345;
  for (size_t i = 0; i < 1024 * 1024 * 3; ++i) {
    state = state * 1103515245u + 12345u;
    ppm += static_cast<char>(state >> 24);
  }
  return ppm;
}

// Whether process `pid` has a file in `folder` open that it has written bytes to.
bool writing_in(pid_t pid, const fs::path& folder) {
  const std::string prefix = fs::canonical(folder).string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    struct stat file {};
    if (!error && target.starts_with(prefix) && stat(entry.path().c_str(), &file) == 0 && file.st_size > 0)
      return true;
  }
  return false;
}

// A run stopped by a signal halfway through writing its output leaves nothing behind and the existing
// output as it was, whatever the signal, SIGKILL included; a hang-up that the caller ignores (nohup) does
// not stop it.
TEST_P(OutputFiles, AnInterruptedRunLeavesNothingBehind) {
  struct Case {
    int signal;
    bool ignored;
  };
  const Case cases[] = {{SIGKILL, false}, {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  const std::string ppm = noise_ppm();
  const size_t half = ppm.size() / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ignored ? " (ignored)" : ""));
    write_file("out.jpg", "the previous result");
    const std::set<std::string> before = entries();
    ToolProcess tool({"encode", "-", "out.jpg", "--quality", "100", "--quiet"}, at("."), c.ignored, environment());
    ASSERT_TRUE(tool.feed(ppm.substr(0, half))) << tool.wait().err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing_in(tool.pid(), at(".")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(writing_in(tool.pid(), at("."))) << "the run never began to write its output";
    ASSERT_EQ(kill(tool.pid(), c.signal), 0);
    if (c.ignored) {
      ASSERT_TRUE(tool.feed(ppm.substr(half))) << tool.wait().err;
      const ToolRun run = tool.wait();
      EXPECT_EQ(run.status, 0) << run.err;
      const rsimage::Image written = decode_with_turbojpeg(read_file("out.jpg"));
      EXPECT_EQ(written.width, 1024u);
      EXPECT_EQ(written.height, 1024u);
    } else {
      const ToolRun run = tool.wait();
      EXPECT_EQ(run.signal, c.signal) << run.err;
      EXPECT_EQ(read_file("out.jpg"), "the previous result");
    }
    std::set<std::string> after = entries();
    if (c.signal == SIGKILL && !unnamed_files()) {  // a named temporary is all that a kill can leave
      std::erase_if(after, [](const std::string& name) { return name.starts_with(".out.jpg.rsimage-") && name.size() == 23; });
      EXPECT_EQ(entries().size(), before.size() + 1) << "no named temporary was used";
      for (const std::string& name : entries())
        if (name.starts_with(".")) fs::remove(at(name));
    }
    EXPECT_EQ(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OutputFiles,
                         ::testing::Values(FileSystem::with_unnamed_files, FileSystem::without_unnamed_files),
                         [](const auto& info) {
                           return info.param == FileSystem::with_unnamed_files ? "WithUnnamedFiles" : "NamedOnly";
                         });

}  // namespace
}  // namespace rsimage_cli_test
