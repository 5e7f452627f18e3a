/*
 * Writes output through a fixed-size buffer, so that a regular target file is replaced only once
 * its new content is complete. The constructor picks a descriptor, write() fills the buffer,
 * drain() empties it, and commit() must follow the last write() to flush, close and rename the
 * temporary file over the target. Until then the destructor, or a signal handler reading one
 * process-wide name, removes that file. Standard output and existing devices or pipes are written
 * directly.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "failure.h"
#include "report.h"

namespace rsimage_tool {
namespace {

constexpr size_t kBufferSize = 1 << 16;

// The temporary file to remove when a signal ends the process. A signal handler may only use what is
// async-signal-safe, so the name is kept in a fixed array rather than a std::string.
char g_interrupted_temporary[4096];

// Restoring the default action and raising the signal again makes the process end by that signal,
// so its parent sees an interrupted run.
extern "C" void remove_temporary_and_die(int signal_number) {
  if (g_interrupted_temporary[0] != '\0') unlink(g_interrupted_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void remove_on_signal(const std::string& temporary) {
  if (temporary.size() >= sizeof g_interrupted_temporary) return;  // removed on the normal paths only
  std::memcpy(g_interrupted_temporary, temporary.c_str(), temporary.size() + 1);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, remove_temporary_and_die);
}

void forget_on_signal() { g_interrupted_temporary[0] = '\0'; }

// A bare "photo.png" gives ".", because an empty name in front of the "/" added for the temporary
// file would mean the root directory.
std::string directory_of(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Why the temporary file could not be made, told as a person would look for it.
std::string creation_problem(const std::string& path, int error) {
  const std::string directory = directory_of(path);
  switch (error) {
    case ENOENT: return "directory '" + directory + "' does not exist";
    case ENOTDIR: return "'" + directory + "' is not a directory";
    case EACCES:
    case EPERM:
    case EROFS: return "directory '" + directory + "' is not writable";
    default: return std::strerror(error);
  }
}

// The mask can be read only by setting another, so it is put back at once. A mask of 022 gives
// mode 0644.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  buffer_.reserve(kBufferSize);
  if (path_ == "-") {
    if (isatty(STDOUT_FILENO))
      throw UsageError("standard output is a terminal, which cannot show an image file; redirect it to a file or "
                       "a pipe");
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat existing {};
  const bool exists = stat(path_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw Failure(output_name(path_) + ": cannot write: it is a directory");
  // A rename would replace a device or pipe with a plain file, so it is opened in place;
  // temporary_ stays empty, which makes commit() skip the rename.
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail_write(errno);
    owns_fd_ = true;
    return;
  }

  target_ = path_;
  struct stat link {};
  std::error_code unresolved;
  // rename() would replace the link itself, so a link that resolves is followed first and the file
  // behind it becomes the target.
  if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path_, unresolved);
    if (!unresolved) target_ = resolved.string();
  }
  const std::string name = std::filesystem::path(target_).filename().string();
  // The temporary file sits beside the target because rename() cannot cross file systems.
  // "out/photo.png" gives "out/.photo.png.rsimage-XXXXXX", and mkstemp() overwrites the X's in
  // place, so pattern then holds the real name.
  std::string pattern = directory_of(target_) + "/." + name + ".rsimage-XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) throw Failure(output_name(path_) + ": cannot write: " + creation_problem(target_, errno));
  owns_fd_ = true;
  temporary_ = pattern;
  remove_on_signal(temporary_);
  fchmod(fd_, creation_mode());  // mkstemp makes the file private; give it the mode a new file gets
}

OutputFile::~OutputFile() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  forget_on_signal();
}

// With 65000 bytes buffered, a span of 1000 first gives the 536 that fill the buffer, which
// drains, then the remaining 464.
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

void OutputFile::fail_write(int error) const {
  throw Failure(output_name(path_) + ": cannot write: " + std::strerror(error));
}

void OutputFile::commit() {
  drain();
  if (!owns_fd_) return;  // standard output
  // close() can report a delayed write error, so it is checked before the rename. fd_ becomes -1
  // even on failure, to keep the destructor from closing the same number again.
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail_write(errno);  // the destructor removes the temporary file
  if (temporary_.empty()) return;     // a target written directly
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(temporary_.c_str());
    temporary_.clear();
    forget_on_signal();
    fail_write(error);
  }
  temporary_.clear();
  forget_on_signal();
}

// Device and inode numbers identify a file, so another spelling of its path or a link to it is
// caught too. Inputs that cannot be examined are passed over.
void check_output_is_not_an_input(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output == "-") {
    // A terminal can be both standard input and standard output, so only a redirect to a regular
    // file is compared.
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
