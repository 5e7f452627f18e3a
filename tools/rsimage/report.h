// What rsimage says on standard error: the one-line error message, warnings and, unless --quiet, a line
// for each file written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rsimage_tool {

// Prints "rsimage: error: <message>" as exactly one line: line breaks inside the message (a library's
// message may hold some) are joined with "; ", trailing blanks dropped, and control bytes and invalid
// UTF-8 escaped (rsimage::printable).
void report_error(std::string_view message);

// Prints "rsimage: warning: <message>" as one line, as report_error does: the work went on, but not
// quite as asked.
void report_warning(std::string_view message);

// Prints "rsimage: wrote <path> (<what>, <bytes> bytes)".
void report_written(const std::string& path, std::string_view what, uint64_t bytes);

// A file as messages name it, "photo.png", or "standard input" / "standard output" for "-". Messages
// about one file start with its name, "photo.png: ...", as the host layer's messages do.
std::string input_name(const std::string& path);
std::string output_name(const std::string& path);

}  // namespace rsimage_tool
