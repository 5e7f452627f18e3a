// Implements output_target.h: each link in turn is read and resolved by hand, since the kernel follows a
// chain only to open the file and never says where it ended.
#include "files/output_target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage::detail {
namespace {

constexpr int kMaxLinks = 40;  // as many symbolic links as the kernel follows in one lookup

}  // namespace

void fail_link_loop(const std::string& path) {
  throw Error((path == "-" ? std::string("standard output") : printable(path)) + ": cannot write: its symbolic links form a loop (or a chain of more than " +
                std::to_string(kMaxLinks) + ")");
}

// Each symbolic link in turn is replaced by what it points to (a relative one counts from the link's own
// directory), so that a dangling link leads to the file to create.
std::string output_target(const std::string& path) {
  std::string current = path;
  for (int followed = 0;; ++followed) {
    struct stat link {};
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    if (followed == kMaxLinks) fail_link_loop(path);
    char points_to[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), points_to, sizeof points_to);
    if (length < 0 || static_cast<size_t>(length) == sizeof points_to) return current;  // opening reports it
    current = (std::filesystem::path(current).parent_path() / std::string(points_to, static_cast<size_t>(length))).string();
  }
}

}  // namespace rsimage::detail
