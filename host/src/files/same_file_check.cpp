// Implements same_file_check.h. A new output, or a standard output that is no regular file (a terminal, a
// pipe), cannot be an input and passes without a look at the inputs.
#include "rsimage/files/same_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {

namespace {

std::string named(const std::string& path, const char* standard) { return path == "-" ? standard : printable(path); }

}  // namespace

void check_output_is_not_an_input(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output == "-") {
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  } else if (stat(output.c_str(), &out) != 0) {
    return;  // a new file cannot be an input
  }
  for (const std::string& input : inputs) {
    struct stat in {};
    const int found = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
    if (found == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      throw Error(named(output, "standard output") + ": output is the same file as the input " +
                  named(input, "standard input") +
                    "; refusing to overwrite it");
  }
}

}  // namespace rsimage
