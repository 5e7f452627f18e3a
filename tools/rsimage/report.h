// What rsimage says on standard error: the one-line error message and, unless --quiet, a line for each
// file written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rsimage_tool {

// Prints "rsimage: error: <message>" as exactly one line: line breaks inside the message (a library's
// message may hold some) are joined with "; " and trailing blanks dropped.
void report_error(std::string_view message);

// Prints "rsimage: wrote <path> (<what>, <bytes> bytes)".
void report_written(const std::string& path, std::string_view what, uint64_t bytes);

// The message of an error as one line, as report_error prints it after its prefix.
std::string one_line(std::string_view message);

}  // namespace rsimage_tool
