// Runs the built rsimage program as a user would and collects what it did.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rsimage_cli_test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output
  std::string err;  // standard error
  long peak_kib = 0;  // the program's peak resident memory, in KiB
  size_t resized_at = 0;  // run_tool_on_terminal: how many bytes of err came before the terminal's resize
};

// Variables ("NAME=value") that a run gets in place of (or beside) those of the test's environment.
using Environment = std::vector<std::string>;

// Runs rsimage with `args`, in `directory`, with standard input read from `input` (empty: /dev/null)
// and standard output written to `output` (empty: collected in ToolRun::out).
ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                 const std::filesystem::path& input = {}, const std::filesystem::path& output = {},
                 const Environment& environment = {});

// The width of a terminal in columns (0: one that does not tell its size) and, unless 0, the width it is
// changed to once the first progress bar has been drawn on it, as when its window is resized.
struct TerminalWidth {
  unsigned short columns = 0;
  unsigned short resize_to = 0;
};

// Runs rsimage like run_tool, with standard error on a pseudo-terminal whose every byte (the progress
// bar's redrawing included) ends up in ToolRun::err, as the terminal got it: line breaks as "\r\n". A
// resize sets the terminal's new size and sends SIGWINCH, as a terminal does to the programs it shows.
ToolRun run_tool_on_terminal(const std::vector<std::string>& args, const std::filesystem::path& directory,
                             TerminalWidth width = {});

// Folders for a run's standard output and error, outside the directory the test looks at.
struct CaptureFiles {
  CaptureFiles();
  ~CaptureFiles();
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;
  std::filesystem::path folder;
};

// rsimage started with its standard input on a pipe that the test feeds, so that a run can be caught in
// the middle of its work. `ignore_hangup` starts it with SIGHUP ignored, as nohup does.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const std::filesystem::path& directory, bool ignore_hangup = false,
              const Environment& environment = {});
  ~ToolProcess();  // a process still running is killed
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool feed(const std::string& bytes);  // writes to its standard input; false when it has stopped reading
  void close_input();
  ToolRun wait();

 private:
  CaptureFiles capture_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace rsimage_cli_test
