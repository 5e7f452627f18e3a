// A file (or standard input, for "-") read front to back, whose first bytes can be looked at before they
// are read, so that the format can be recognised on a pipe too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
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
  // The next up to `size` bytes, left to be read again. The look-ahead grows with the bytes that really
  // arrive, so a `size` far beyond the end of the data costs only the data.
  std::span<const uint8_t> peek(size_t size);
  // One byte, or -1 at the end of the data.
  int get();

  const std::string& name() const { return name_; }  // as messages print it: printable()

  // The bytes not read yet, when the input is a regular file (its size is known); nothing for a pipe or a
  // terminal, whose data is known only as it arrives.
  std::optional<uint64_t> remaining() const;
  // The bytes read so far: the offset of the next byte from the start of the data.
  uint64_t position() const { return position_; }
  // The bytes at `offset` from the start of the data, read without moving the read position: from the
  // file where it lies for a regular file, peeked ahead otherwise (so on a stream only bytes not read
  // yet, and all bytes up to offset + size are held until read). Fewer only at the end of the data.
  size_t read_at(uint64_t offset, void* buffer, size_t size);
  // The file's descriptor and the offset in it where the data starts, for a reader that maps a regular
  // file (whose remaining() is known) into memory.
  int descriptor() const;
  uint64_t start() const { return start_; }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::vector<uint8_t> ahead_;  // bytes peeked but not yet read
  size_t ahead_at_ = 0;
  std::optional<uint64_t> size_;  // of a regular file, from where reading began
  uint64_t start_ = 0;            // the file offset where reading began
  uint64_t position_ = 0;         // bytes read so far
};

}  // namespace rsimage::detail
