// Implements OutputFile declared in output_file.h: the unnamed or named file beside the target, the name a
// temporary gets, and the rename that puts it in place. Where a named temporary is guarded against signals
// is cleanup_slots.cpp; where a path's links end is output_target.cpp.
#include "rsimage/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/cleanup_slots.h"
#include "files/output_target.h"
#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr int kNameAttempts = 100;

// Letters for a temporary's name that another run is unlikely to pick at the same moment.
std::string random_letters(size_t count) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local uint64_t state = 0;
  unsigned char bytes[16] = {};
  if (getentropy(bytes, count) != 0) {  // no entropy source: mix the clock, the process and a counter
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    state = state * 6364136223846793005u + static_cast<uint64_t>(now.tv_nsec) + (uint64_t{1} << 32) * getpid() + 1;
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(state >> (8 * (i % 8)));
  }
  std::string letters;
  for (size_t i = 0; i < count; ++i) letters += kLetters[bytes[i] % (sizeof kLetters - 1)];
  return letters;
}

// ".NAME.rsimage-XXXXXX", with NAME (the target's) shortened at a UTF-8 character boundary as far as the
// directory's limit on a name needs: a legal target name never makes an illegal temporary one, and a person
// who finds one left over can still tell what it was for.
std::string temporary_name(const std::string& name, int directory) {
  long limit = fpathconf(directory, _PC_NAME_MAX);
  if (limit <= 0 || limit > NAME_MAX) limit = NAME_MAX;
  const std::string suffix = ".rsimage-" + random_letters(6);
  const size_t room = static_cast<size_t>(limit) > suffix.size() + 1 ? static_cast<size_t>(limit) - suffix.size() - 1 : 0;
  size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string temporary(1, '.');
  return temporary.append(name, 0, keep).append(suffix);
}

// Why the file could not be made in `directory`, told as a person would look for it.
std::string creation_problem(const std::string& directory, int error) {
  switch (error) {
    case ENOENT: return "directory '" + printable(directory) + "' does not exist";
    case ENOTDIR: return "'" + printable(directory) + "' is not a directory";
    case EACCES:
    case EPERM:
    case EROFS: return "directory '" + printable(directory) + "' is not writable";
    default: return std::strerror(error);
  }
}

// What an unnamed file is linked into place through. Without /proc (a bare chroot, say), a named temporary
// is used from the start rather than finding out only when the work is done.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string output_name(const std::string& path) { return path == "-" ? "standard output" : printable(path); }

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  buffer_.reserve(kBufferSize);
  if (path_ == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat existing {};
  const bool exists = stat(path_.c_str(), &existing) == 0;
  if (!exists && errno == ELOOP) detail::fail_link_loop(path_);
  if (exists && S_ISDIR(existing.st_mode)) throw Error(output_name(path_) + ": cannot write: it is a directory");
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail_write(errno);
    owns_fd_ = true;
    return;
  }
  try {
    open_replacement(detail::output_target(path_), exists ? &existing : nullptr);
  } catch (...) {
    release();  // a constructor that throws gets no destructor
    throw;
  }
}

// Opens the file that will take the place of `target` (`replaced` describes the file there now, if any).
void OutputFile::open_replacement(const std::string& target, const struct stat* replaced) {
  const std::filesystem::path target_path(target);
  directory_ = target_path.has_parent_path() ? target_path.parent_path().string() : std::string(".");
  name_ = target_path.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..")
    throw Error(output_name(path_) + ": cannot write: it names a directory");
  directory_fd_ = open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0) fail_creation(errno);

  // A new file gets the mode that creating it gives, 0666 less the umask (or the folder's default ACL),
  // which the kernel applies as it makes the file: the umask is never read, since reading it means
  // changing it, for the whole process. A replacement is made private and then given the old file's mode.
  create_mode_ = replaced ? 0600 : 0666;
  fd_ = openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode_);
  if (fd_ >= 0 && access(descriptor_path(fd_).c_str(), F_OK) != 0) {
    close(fd_);
    fd_ = -1;
    errno = EOPNOTSUPP;
  }
  if (fd_ >= 0) {
    unnamed_ = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {  // a file system or kernel without it
    name_temporary();
  } else {
    fail_creation(errno);
  }
  owns_fd_ = true;
  if (!replaced) return;
  // Only root may give a file to another owner, and only a member its group; otherwise the new file is
  // the user's own, which is what writing it anew would have made.
  if (fchown(fd_, replaced->st_uid, replaced->st_gid) != 0) (void)fchown(fd_, static_cast<uid_t>(-1), replaced->st_gid);
  if (fchmod(fd_, replaced->st_mode & 07777) != 0) fail_write(errno);
}

// Gives the file being written a temporary name beside the target: creates one, or links the unnamed file
// to one. Throws rsimage::Error.
void OutputFile::name_temporary() {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    const std::string name = temporary_name(name_, directory_fd_);
    cleanup_slot_ = detail::arm_cleanup(directory_fd_, name);
    bool made = false;
    if (unnamed_) {
      made = linkat(AT_FDCWD, descriptor_path(fd_).c_str(), directory_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
      fd_ = openat(directory_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode_);
      made = fd_ >= 0;
    }
    if (made) {
      temporary_ = name;
      unnamed_ = false;
      return;
    }
    error = errno;
    detail::disarm_cleanup(cleanup_slot_);
  }
  if (unnamed_) fail_write(error);
  fail_creation(error);
}

void OutputFile::remove_temporary() {
  if (!temporary_.empty()) unlinkat(directory_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  detail::disarm_cleanup(cleanup_slot_);
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  remove_temporary();
  if (directory_fd_ >= 0) close(directory_fd_);
  directory_fd_ = -1;
}

void OutputFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (buffer_.size() == kBufferSize) drain();
  }
}

void OutputFile::drain() {
  const std::byte* at = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t done = ::write(fd_, at, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail_write(errno);
    }
    at += done;
    left -= static_cast<size_t>(done);
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void OutputFile::fail_creation(int error) const {
  throw Error(output_name(path_) + ": cannot write: " + creation_problem(directory_, error));
}

void OutputFile::fail_write(int error) const {
  throw Error(output_name(path_) + ": cannot write: " + std::strerror(error));
}

// The unnamed file is first linked to a temporary name and only then renamed onto the target, since a link
// cannot replace an existing file and a rename replaces it in one step. The descriptor is closed before the
// rename, so that an error that only closing reports still leaves the target as it was.
void OutputFile::commit() {
  drain();
  if (!owns_fd_) return;  // standard output
  if (unnamed_) name_temporary();
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail_write(errno);  // the destructor removes the temporary file
  if (temporary_.empty()) return;     // a target written directly
  if (renameat(directory_fd_, temporary_.c_str(), directory_fd_, name_.c_str()) != 0) {
    const int error = errno;
    remove_temporary();
    fail_write(error);
  }
  temporary_.clear();
  detail::disarm_cleanup(cleanup_slot_);
}

}  // namespace rsimage
