// The image readers take a path; a fuzz input reaches them as an unnamed in-memory file (memfd_create),
// one per process, rewritten for every input and opened through its /proc/self/fd name. No disk is
// touched and nothing is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzz {

class MemoryFile {
 public:
  MemoryFile();  // aborts when the system gives no memory file: the target could not run at all
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's content by `size` bytes and returns the name to open it by.
  const std::filesystem::path& hold(const uint8_t* data, size_t size);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace fuzz
