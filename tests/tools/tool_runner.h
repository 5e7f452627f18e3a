// Runs the built rsimage program as a user would and collects what it did.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rsimage_cli_test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
  long peak_kib = 0;  // the program's peak resident memory, in KiB
};

// Runs rsimage with `args`, in `directory`, with standard input read from `input` (empty: /dev/null)
// and standard output written to `output` (empty: collected in ToolRun::out).
ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                 const std::filesystem::path& input = {}, const std::filesystem::path& output = {});

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace rsimage_cli_test
