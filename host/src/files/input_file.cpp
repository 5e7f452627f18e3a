// Reading an input file or standard input in order, with a look-ahead that grows only as bytes arrive, so
// that recognising a format on a pipe costs no more than the bytes it looked at.
#include "files/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  } else {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw Error(name_ + ": cannot open: it is a folder, not a file");
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw Error(name_ + ": cannot open: " + std::strerror(errno));
    owned_ = true;
  }
  // Standard input may be a regular file too (a redirection), read from where its offset stands.
  struct stat status {};
  const off_t offset = lseek(fileno(file_), 0, SEEK_CUR);
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) && offset >= 0 && status.st_size >= offset) {
    start_ = static_cast<uint64_t>(offset);
    size_ = static_cast<uint64_t>(status.st_size) - start_;
  }
}

std::optional<uint64_t> InputFile::remaining() const {
  if (!size_) return std::nullopt;
  return *size_ > position_ ? *size_ - position_ : 0;
}

size_t InputFile::read_at(uint64_t offset, void* buffer, size_t size) {
  if (!size_) {
    if (offset < position_) throw Error(name_ + ": cannot read back in a stream");
    const size_t at = static_cast<size_t>(offset - position_);
    const std::span<const uint8_t> ahead = peek(at + size);
    const size_t got = ahead.size() > at ? std::min(size, ahead.size() - at) : 0;
    if (got > 0) std::memcpy(buffer, ahead.data() + at, got);
    return got;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fileno(file_), out + done, size - done, static_cast<off_t>(start_ + offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(name_ + ": cannot read: " + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

int InputFile::descriptor() const { return fileno(file_); }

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
  position_ += done;
  return done;
}

std::span<const uint8_t> InputFile::peek(size_t size) {
  if (ahead_at_ > 0) {
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_));
    ahead_at_ = 0;
  }
  // Read in steps no larger than what has arrived so far (and at least kFirstStep), so that the buffer
  // is never more than about twice the bytes it really holds.
  constexpr size_t kFirstStep = size_t{1} << 16;
  while (ahead_.size() < size) {
    const size_t have = ahead_.size();
    const size_t step = std::min(size - have, std::max(kFirstStep, have));
    ahead_.resize(have + step);
    const size_t got = std::fread(ahead_.data() + have, 1, step, file_);
    ahead_.resize(have + got);
    if (got < step) {
      if (std::ferror(file_)) throw Error(name_ + ": cannot read: " + std::strerror(errno));
      break;
    }
  }
  return {ahead_.data(), std::min(size, ahead_.size())};
}

int InputFile::get() {
  uint8_t byte;
  return read(&byte, 1) == 1 ? byte : -1;
}

}  // namespace rsimage::detail
