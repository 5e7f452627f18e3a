// Implements output_file.h.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage_python {

namespace fs = std::filesystem;

OutputFile::OutputFile(const fs::path& path) : name_(rsimage::printable(path.string())), target_(path) {
  std::error_code error;
  // A link is followed to the file it names, which is replaced; the link stays.
  if (fs::is_symlink(fs::symlink_status(target_, error))) target_ = fs::weakly_canonical(target_, error);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open", errno);
    return;
  }
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = folder / ("." + target_.filename().string() + "." + std::to_string(random() % 1000000000) + ".part");
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // the umask applies
    if (fd_ < 0 && errno != EEXIST) {
      const int cause = errno;
      temporary_.clear();
      fail("cannot create a file in the folder of", cause);
    }
  }
  if (fd_ < 0) fail("cannot create a temporary file beside", EEXIST);
  if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);  // a replaced file keeps its mode
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::fail(const std::string& what, int error) const {
  throw rsimage::Error(name_ + ": " + what + " it: " + std::strerror(error));
}

void OutputFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) fail("cannot write", done < 0 ? errno : EIO);
    bytes = bytes.subspan(static_cast<size_t>(done));
  }
}

void OutputFile::commit() {
  if (temporary_.empty()) {
    if (::close(std::exchange(fd_, -1)) != 0) fail("cannot write", errno);
    return;
  }
  // The data reaches the disk before the name does, so a crash leaves the old file or the whole new one.
  if (::fsync(fd_) != 0 && errno != EINVAL) fail("cannot write", errno);
  if (::close(std::exchange(fd_, -1)) != 0) fail("cannot write", errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace", errno);
  temporary_.clear();
}

}  // namespace rsimage_python
