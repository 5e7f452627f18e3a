/*
 * Reads bytes front to back from a file or standard input, with a buffer for bytes looked at
 * early. peek() fills the buffer from the handle without using anything up; read() takes what is
 * left in it first and then goes to the handle, and get() is a read() of one byte. ahead_at_ marks
 * how much of the buffer read() has used.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage::detail {

InputFile::InputFile(const std::filesystem::path& path) : name_(printable(path.string())) {
  if (name_ == "-") {
    file_ = stdin;
    name_ = "standard input";
    return;
  }
  // With an error code the query does not throw: a path that cannot be examined goes on to fopen,
  // whose errno gives the reason.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw Error(name_ + ": cannot open: it is a folder, not a file");
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw Error(name_ + ": cannot open: " + std::strerror(errno));
  owned_ = true;
}

InputFile::~InputFile() {
  if (owned_) std::fclose(file_);
}

size_t InputFile::read(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (ahead_at_ < ahead_.size()) {
    done = std::min(size, ahead_.size() - ahead_at_);
    std::memcpy(out, ahead_.data() + ahead_at_, done);
    ahead_at_ += done;
  }
  if (done < size) {
    done += std::fread(out + done, 1, size - done, file_);
    if (done < size && std::ferror(file_)) throw Error(name_ + ": cannot read: " + std::strerror(errno));
  }
  return done;
}

std::span<const uint8_t> InputFile::peek(size_t size) {
  if (ahead_at_ > 0) {
    // The unread bytes move to the front, so a span from an earlier peek() must not be used any
    // more.
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_));
    ahead_at_ = 0;
  }
  if (ahead_.size() < size) {
    const size_t have = ahead_.size();
    ahead_.resize(size);
    const size_t got = std::fread(ahead_.data() + have, 1, size - have, file_);
    ahead_.resize(have + got);
    if (have + got < size && std::ferror(file_)) throw Error(name_ + ": cannot read: " + std::strerror(errno));
  }
  return {ahead_.data(), std::min(size, ahead_.size())};
}

int InputFile::get() {
  uint8_t byte;
  return read(&byte, 1) == 1 ? byte : -1;
}

}  // namespace rsimage::detail
