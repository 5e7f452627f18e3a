// Which file writing a path replaces or creates. A symbolic link is followed to the end of its chain, so
// that the file it names is written and the link stays; a chain that loops is refused. OutputFile writes
// there, and a batch compares these ends to find two outputs that are one file.
#pragma once

#include <string>

namespace rsimage::detail {

// The end of the chain of symbolic links that starts at `path` (a dangling link leads to the file to
// create; a path that is no link is its own end). Throws rsimage::Error for a chain that loops.
std::string output_target(const std::string& path);

// Throws the rsimage::Error that an output `path` whose links loop (or run longer than the kernel follows) gets.
[[noreturn]] void fail_link_loop(const std::string& path);

}  // namespace rsimage::detail
