/*
 * One descriptor serves every hold call, so the path built once stays the same while the bytes
 * behind it change.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

namespace {
[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}
}  // namespace

MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
  if (fd_ < 0) die("memfd_create");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

const std::filesystem::path& MemoryFile::hold(const uint8_t* data, size_t size) {
  // Drops the tail of a longer earlier input: 3 bytes after 10 leave 3.
  if (ftruncate(fd_, 0) != 0) die("ftruncate");
  for (size_t done = 0; done < size;) {
    // A short write is resumed at done, with an explicit offset.
    const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (written <= 0) die("pwrite");
    done += static_cast<size_t>(written);
  }
  return path_;
}

}  // namespace fuzz
