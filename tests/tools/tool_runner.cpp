#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace rsimage_cli_test {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Files for the child's standard output and error, outside the directory the test looks at.
struct CaptureFiles {
  CaptureFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rsimage-capture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
  }
  ~CaptureFiles() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

}  // namespace

ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                 const std::filesystem::path& input, const std::filesystem::path& output) {
  CaptureFiles capture;
  const std::string out_path = output.empty() ? (capture.folder / "out").string() : output.string();
  const std::string err_path = (capture.folder / "err").string();
  const std::string in_path = input.empty() ? std::string("/dev/null") : std::filesystem::absolute(input).string();

  std::vector<std::string> words{RSIMAGE_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | (output.empty() ? O_TRUNC : 0), 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The working directory changes in the child only: posix_spawn_file_actions_addchdir_np (glibc 2.29).
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  int wait_status = 0;
  rusage usage{};
  wait4(child, &wait_status, 0, &usage);  // the usage of this child alone

  ToolRun run;
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (output.empty()) run.out = read_all(out_path);
  run.err = read_all(err_path);
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace rsimage_cli_test
