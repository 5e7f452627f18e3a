// Encoded bytes given to read() as a file that the host's readers can open by name: an anonymous file in
// memory (memfd), reached through /proc/self/fd. The host reads images from named files only; messages
// that name that path are given back naming the bytes instead.
#pragma once

#include <span>
#include <string>

namespace rsimage_python {

class MemoryFile {
 public:
  explicit MemoryFile(std::span<const std::byte> bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& path() const { return path_; }
  // `message` with the path replaced by "the bytes given".
  std::string named(std::string message) const;

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace rsimage_python
