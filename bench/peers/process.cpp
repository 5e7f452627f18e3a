/*
 * Runs a peer program to completion and reports its CPU time and peak memory, or throws with its
 * captured output. run_process() takes the same path and drops the cost. Each run writes the log
 * and a sibling file ending in .peak, so runs at the same time need different log paths.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace peers {

namespace {

constexpr const char* kTimeProgram = "/usr/bin/time";

}  // namespace

bool can_measure_peak_memory() { return access(kTimeProgram, X_OK) == 0; }

ProcessCost run_process_measured(const std::vector<std::string>& command, const std::filesystem::path& log) {
  std::vector<std::string> argv = command;
  const std::filesystem::path peak_file = log.string() + ".peak";
  const bool timed = can_measure_peak_memory();
  // The -o file keeps the memory figure out of the log, which also receives standard error. With
  // this prefix, argv[0] is the time program, so a missing peer shows up as a failed exit status,
  // not as a spawn error.
  if (timed) argv.insert(argv.begin(), {kTimeProgram, "-f", "%M", "-o", peak_file.string()});
  // These pointers borrow from the strings in argv, which must not change until the spawn; the
  // null ends the list.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so descriptor 1 must already point at the log when it is
  // duplicated.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait, which is then repeated; wait4 also fills in the child's
  // resource usage.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream text(log);
    std::ostringstream message;
    message << argv[0] << " failed:";
    for (const std::string& arg : argv) message << ' ' << arg;
    message << '\n' << text.rdbuf();
    throw std::runtime_error(message.str());
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  long peak_kib = 0;
  if (timed) std::ifstream(peak_file) >> peak_kib;
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), peak_kib};
}

void run_process(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  run_process_measured(argv, log);
}

bool have_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // For /usr/bin:/bin, begin goes 0, 9, 14 and stops past the length of 13. Empty entries are
  // skipped.
  for (size_t begin = 0; begin <= folders.size();) {
    const size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + program;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace peers
