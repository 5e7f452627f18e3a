/*
 * Starts the rsimage program in a child process for a test and gathers its exit status, ending
 * signal, peak memory and output. The runs share one path: spawn_tool sets up arguments,
 * environment, redirections and signals, and reap waits for the child and turns its wait status
 * into a ToolRun. Output goes to files in a CaptureFiles folder, which must live until they have
 * been read back; the terminal run instead reads standard error from a pseudo-terminal while the
 * child works. ToolProcess splits the same path into steps, so that a test can feed input or send
 * signals in between.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace rsimage_cli_test {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Starts rsimage with standard input from `input_fd` (when not negative) or the file `in_path`. The
// signals a test sends are given their default actions (the test process itself ignores SIGPIPE), except
// SIGHUP when `ignore_hangup`, which the test has then set to be ignored.
pid_t spawn_tool(const std::vector<std::string>& args, const std::filesystem::path& directory, int input_fd,
                 const std::string& in_path, const std::string& out_path, bool truncate_out,
                 const std::string& err_path, const Environment& environment, bool ignore_hangup = false) {
  // The strings own the bytes that argv points into, so the list has to be complete before the
  // pointers are taken: a later insertion could move them.
  std::vector<std::string> words{RSIMAGE_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Environment variables = environment;
  for (char** variable = environ; *variable; ++variable) {
    // The name keeps its '=', so that a given "HOME=/x" replaces an inherited HOME but leaves
    // HOMEPAGE alone.
    const std::string_view name(*variable, std::string_view(*variable).find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(), [&](const std::string& v) { return v.starts_with(name); }))
      variables.push_back(*variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  // File actions run in the order they are added: the three opens come before the change of
  // directory, so relative paths here are resolved in the test's own directory, not in the
  // child's.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | (truncate_out ? O_TRUNC : 0), 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The working directory changes in the child only: posix_spawn_file_actions_addchdir_np (glibc 2.29).
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGWINCH}) sigaddset(&defaults, signal_number);
  if (!ignore_hangup) sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A signal mask is inherited through exec, so without the empty one a signal blocked in the test
  // would stay blocked in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two sets above have no effect unless these flags name them.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno, and leaves no child to wait
  // for.
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  return child;
}

// Blocks until the child ends, so its standard input must be able to end first. A normal exit
// fills status and leaves signal 0; death by a signal gives status -1 and the signal's number.
ToolRun reap(pid_t child, const std::filesystem::path& err_path) {
  int wait_status = 0;
  rusage usage{};
  wait4(child, &wait_status, 0, &usage);  // the usage of this child alone

  ToolRun run;
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  // Read only after the wait, when the child can write no more.
  run.err = read_all(err_path);
  return run;
}

}  // namespace

CaptureFiles::CaptureFiles() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rsimage-capture-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern holds the real name only after the call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
}

CaptureFiles::~CaptureFiles() {
  // The overload with an error code reports a failed removal there, where the other would throw
  // out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                 const std::filesystem::path& input, const std::filesystem::path& output,
                 const Environment& environment) {
  CaptureFiles capture;
  const std::string out_path = output.empty() ? (capture.folder / "out").string() : output.string();
  const std::string err_path = (capture.folder / "err").string();
  // Absolute, so that the input means the same file whatever directory the child is in.
  const std::string in_path = input.empty() ? std::string("/dev/null") : std::filesystem::absolute(input).string();
  const pid_t child = spawn_tool(args, directory, -1, in_path, out_path, output.empty(), err_path, environment);
  ToolRun run = reap(child, err_path);
  // With a given output, ToolRun::out stays empty and the test reads the file itself.
  if (output.empty()) run.out = read_all(out_path);
  return run;
}

ToolRun run_tool_on_terminal(const std::vector<std::string>& args, const std::filesystem::path& directory,
                             TerminalWidth width) {
  int terminal = -1, child_side = -1;
  char name[256] = {};
  winsize size{};
  size.ws_row = 24;
  size.ws_col = width.columns;
  if (openpty(&terminal, &child_side, name, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  CaptureFiles capture;
  const std::string out_path = (capture.folder / "out").string();
  pid_t child = -1;
  try {
    child = spawn_tool(args, directory, -1, "/dev/null", out_path, true, name, {});
  } catch (...) {
    close(terminal);
    close(child_side);
    throw;
  }
  close(child_side);  // the terminal reports its end (EIO) once the child has closed its side too
  std::string seen;
  size_t resized_at = 0;
  char buffer[4096];
  // Drains the terminal before waiting for the child: a full terminal buffer would block the
  // child's writes, and reap would then wait for ever.
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) seen.append(buffer, static_cast<size_t>(got));
    else if (got == 0 || errno != EINTR) break;
    // The child is not in the terminal's session, so the kernel sends it no SIGWINCH: the test does.
    if (width.resize_to != 0 && resized_at == 0 && seen.find('%') != std::string::npos) {
      // Counts all that has been read, which can include bytes after the '%'. It is above 0 from
      // here on, which also keeps the resize from happening twice.
      resized_at = seen.size();
      size.ws_col = width.resize_to;
      // The size changes before the signal goes out, so a program that asks for its width on
      // SIGWINCH gets the new one.
      ioctl(terminal, TIOCSWINSZ, &size);
      kill(child, SIGWINCH);
    }
  }
  close(terminal);
  // Standard error went to the terminal, so reap is given an empty file and err is filled from
  // what was read.
  ToolRun run = reap(child, "/dev/null");
  run.err = seen;
  run.resized_at = resized_at;
  run.out = read_all(out_path);
  return run;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, const std::filesystem::path& directory,
                         bool ignore_hangup, const Environment& environment) {
  std::signal(SIGPIPE, SIG_IGN);  // a run that ends early makes feeding it fail, not the test
  int ends[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // An ignored signal stays ignored through exec, so SIGHUP is ignored just around the spawn and
  // the test's own handling is put back on both ways out.
  const auto previous_hangup = ignore_hangup ? std::signal(SIGHUP, SIG_IGN) : SIG_DFL;
  try {
    pid_ = spawn_tool(args, directory, ends[0], {}, (capture_.folder / "out").string(), true,
                      (capture_.folder / "err").string(), environment, ignore_hangup);
  } catch (...) {
    if (ignore_hangup) std::signal(SIGHUP, previous_hangup);
    close(ends[0]);
    close(ends[1]);
    throw;
  }
  if (ignore_hangup) std::signal(SIGHUP, previous_hangup);
  close(ends[0]);
  input_ = ends[1];
}

ToolProcess::~ToolProcess() {
  // The child is killed and waited for here, before the members go and capture_ removes the folder
  // it writes to.
  close_input();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ToolProcess::feed(const std::string& bytes) {
  // A pipe may take part of the bytes, so the loop goes on from where the last write stopped, and
  // an interrupted write is tried again.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno != EINTR) return false;
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  return true;
}

void ToolProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

ToolRun ToolProcess::wait() {
  // Closing the input comes first: a program that reads to the end of its input would otherwise
  // never finish.
  close_input();
  ToolRun run = reap(pid_, capture_.folder / "err");
  // The number may be given to another process once the child is reaped, so the destructor must
  // not find it here.
  pid_ = -1;
  run.out = read_all(capture_.folder / "out");
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A final line break adds no empty line, but empty lines within the text are kept: "a\n\nb\n"
  // gives "a", "" and "b".
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace rsimage_cli_test
