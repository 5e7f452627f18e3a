// The two ways a run of rsimage ends badly, and the exit status of each. Everything that goes wrong is
// turned into one of them before it reaches main(), which prints it as one line on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace rsimage_tool {

inline constexpr int kExitFailure = 1;  // the work could not be done (files, data, resources)
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// The work failed; the message says what went wrong and with which file.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line is wrong in a way the parser cannot see (for example an output extension that names
// no format); reported like the parser's own errors.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rsimage_tool
