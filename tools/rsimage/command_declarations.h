// Every command of rsimage declared to CLI11: its words, its options with their checks, and its help, from
// which the manual page and the shell completion are made too. Declaring only binds each word and option
// to a field of DeclaredCommands; parse_command_line() parses and hands on the command that was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace CLI {
class App;
}  // namespace CLI

namespace rsimage_tool {

// The environment variable that sets the pixel limit where --max-pixels is not given.
inline constexpr const char* kMaxPixelsVariable = "RSIMAGE_MAX_PIXELS";

// Every command with its own request; the command that is given copies its request into `chosen`.
struct DeclaredCommands {
  CommonOptions common;
  EncodeRequest encode;
  BlurRequest blur;
  GradeRequest grade;
  FlattenRequest flatten;
  FadeRequest fade;
  CubeIdentityRequest cube_identity;
  CubeImportRequest cube_import;
  std::optional<uint64_t> max_pixels;  // --max-pixels, of the commands that read images
  std::vector<std::string> more;       // the words after OUT, inputs of a batch
  std::optional<std::string> max_memory;  // --max-memory as given
  std::optional<double> sigma;            // blur --sigma, which settles the radius
  std::optional<Request> chosen;
};

// Declares the program's version flag, its closing help text and every command on `app`, bound to `c`,
// which must outlive the parse.
void declare_commands(CLI::App& app, DeclaredCommands& c);

// What is wrong with `text` as a pixel limit (--max-pixels, RSIMAGE_MAX_PIXELS), or nothing.
std::string pixel_limit_problem(const std::string& text);

// A size in bytes with an optional binary multiple: 4096, 512K, 300M, 2G, 1T (and KiB, MB, ... alike);
// nothing for a text that is none, or a size of 0 or above 2^64 - 1.
std::optional<uint64_t> memory_size(const std::string& text);

}  // namespace rsimage_tool
