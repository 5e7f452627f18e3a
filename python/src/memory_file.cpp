// Implements memory_file.h.
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rsimage/error.h"

namespace rsimage_python {

// Copies the given bytes into an anonymous memory file and offers it under a /proc/self/fd path.
// The path works only while this object lives, because the destructor closes the descriptor behind
// it.
MemoryFile::MemoryFile(std::span<const std::byte> bytes) {
  fd_ = memfd_create("rsimage-bytes", MFD_CLOEXEC);
  if (fd_ < 0) throw rsimage::Error(std::string("cannot hold the bytes in a memory file: ") + std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // Saved before close(), which may change errno; a write of 0 bytes sets none, so EIO stands
      // in. The destructor does not run when a constructor throws, hence the close here.
      const int cause = done < 0 ? errno : EIO;
      ::close(fd_);
      throw rsimage::Error(std::string("cannot hold the bytes in a memory file: ") + std::strerror(cause));
    }
    bytes = bytes.subspan(static_cast<size_t>(done));
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

std::string MemoryFile::named(std::string message) const {
  for (size_t at; (at = message.find(path_)) != std::string::npos;) message.replace(at, path_.size(), "the bytes given");
  return message;
}

}  // namespace rsimage_python
