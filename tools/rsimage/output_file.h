// The file a command writes: the host's OutputFile (rsimage/files/output_file.h), which never leaves a
// half-written file, with the one refusal that is the tool's own: standard output on a terminal.
#pragma once

#include <unistd.h>

#include <string>

#include "failure.h"
#include "rsimage/files/output_file.h"

namespace rsimage_tool {

class OutputFile : public rsimage::OutputFile {
 public:
  // Throws UsageError for "-" when standard output is a terminal, else as the host's.
  explicit OutputFile(const std::string& path) : rsimage::OutputFile(checked(path)) {}

 private:
  static const std::string& checked(const std::string& path) {
    if (path == "-" && isatty(STDOUT_FILENO))
      throw UsageError("standard output is a terminal, which cannot show an image file; redirect it to a file or "
                       "a pipe");
    return path;
  }
};

}  // namespace rsimage_tool
