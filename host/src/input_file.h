// A file (or standard input, for "-") read front to back, whose first bytes can be looked at before they
// are read, so that the format can be recognised on a pipe too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace rsimage::detail {

class InputFile {
 public:
  // Throws rsimage::Error "<name>: cannot open: <reason>" (a folder is refused too).
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to `size` bytes; fewer only at the end of the data. Throws on a read error.
  size_t read(void* buffer, size_t size);
  // The next up to `size` bytes, left to be read again.
  std::span<const uint8_t> peek(size_t size);
  // One byte, or -1 at the end of the data.
  int get();

  const std::string& name() const { return name_; }  // as messages print it: printable()

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::vector<uint8_t> ahead_;  // bytes peeked but not yet read
  size_t ahead_at_ = 0;
};

}  // namespace rsimage::detail
