// Implements report.h: every message is made one line and escaped here, where it reaches the terminal,
// and printed through print_line() so that it never lands inside the progress bar.
#include "report.h"

#include "progress_bar.h"
#include "rsimage/printable.h"

namespace rsimage_tool {
namespace {

// The message as one line: line breaks inside it become "; ".
std::string one_line(std::string_view message) {
  std::string line;
  bool pending_break = false;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      pending_break = !line.empty();
      continue;
    }
    if (pending_break) {
      line += "; ";
      pending_break = false;
    }
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == ';')) line.pop_back();
  return line;
}

}  // namespace

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string output_name(const std::string& path) { return path == "-" ? "standard output" : path; }

// Messages quote file names, command-line values and words from files: whatever they hold is escaped here,
// where it reaches the terminal, as well as where the host layer quotes it (printable() leaves text
// that is already escaped as it is).
void report_error(std::string_view message) {
  print_line("rsimage: error: " + rsimage::printable(one_line(message)));
}

void report_warning(std::string_view message) {
  print_line("rsimage: warning: " + rsimage::printable(one_line(message)));
}

void report_written(const std::string& path, std::string_view what, uint64_t bytes) {
  print_line("rsimage: wrote " + rsimage::printable(output_name(path)) + " (" + std::string(what) + ", " +
             std::to_string(bytes) + " bytes)");
}

}  // namespace rsimage_tool
