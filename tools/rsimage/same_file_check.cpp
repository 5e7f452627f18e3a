// Implements same_file_check.h. A new output, or a standard output that is no regular file (a terminal, a
// pipe), cannot be an input and passes without a look at the inputs.
#include "same_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "report.h"

namespace rsimage_tool {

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
      throw Failure(output_name(output) + ": output is the same file as the input " + input_name(input) +
                    "; refusing to overwrite it");
  }
}

}  // namespace rsimage_tool
