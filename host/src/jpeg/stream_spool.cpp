// Implements StreamSpool and SpoolReader of stream_spool.h: the move from memory to an unnamed file once
// the limit is passed, and reads in pieces of 1 MiB.
#include "jpeg/stream_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage::detail {

namespace {

// Writes to the file go out in pieces of this size, reads come in pieces of it.
constexpr size_t kPieceBytes = size_t{1} << 20;

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

// A file in `folder` that has no name: one made unnamed where the file system can (O_TMPFILE), else one
// made under a fresh name and unlinked at once. -1 with errno set when neither can be made.
int unnamed_file(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/rsimage-stream-XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}

}  // namespace

StreamSpool::~StreamSpool() {
  if (fd_ >= 0) close(fd_);
}

void StreamSpool::write(std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  if (fd_ < 0 && memory_.size() + bytes.size() > memory_bytes_) move_to_file();
  if (fd_ < 0) {
    // Room for the whole limit at once: the vector never moves, and pages not written to cost nothing.
    if (memory_.capacity() == 0) memory_.reserve(memory_bytes_);
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
  } else {
    if (pending_.size() + bytes.size() > kPieceBytes) flush_pending();
    if (bytes.size() >= kPieceBytes)
      write_file(bytes);
    else
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  size_ += bytes.size();
}

void StreamSpool::move_to_file() {
  folder_ = temporary_folder();
  fd_ = unnamed_file(folder_);
  if (fd_ < 0)
    throw Error("encode: cannot make a temporary file for the stream in " + printable(folder_) + ": " +
                std::strerror(errno) + " (TMPDIR names the folder)");
  pending_.reserve(kPieceBytes);
  write_file(memory_);
  memory_ = {};
}

void StreamSpool::write_file(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      throw Error("encode: cannot write the stream's temporary file in " + printable(folder_) + ": " +
                  std::strerror(written < 0 ? errno : ENOSPC));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

void StreamSpool::flush_pending() {
  write_file(pending_);
  pending_.clear();
}

std::span<const std::byte> StreamSpool::bytes_at(uint64_t offset, std::span<std::byte> scratch) {
  if (offset >= size_) return {};
  if (fd_ < 0) return std::span<const std::byte>(memory_).subspan(static_cast<size_t>(offset));
  if (!pending_.empty()) flush_pending();
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(scratch.size(), size_ - offset));
  size_t got = 0;
  while (got < wanted) {
    const ssize_t read = pread(fd_, scratch.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0)
      throw Error("encode: cannot read the stream's temporary file in " + printable(folder_) + ": " +
                  (read < 0 ? std::strerror(errno) : "it is shorter than was written"));
    got += static_cast<size_t>(read);
  }
  return scratch.first(got);
}

SpoolReader::SpoolReader(StreamSpool& spool, uint64_t offset) : spool_(spool), next_(offset) {}

bool SpoolReader::refill(size_t keep) {
  keep = std::max<size_t>(keep, 1);
  const size_t unread = static_cast<size_t>(end_ - at_);
  if (!spool_.in_file()) {
    // The memory holds the rest of the stream in one piece, the unread bytes with it.
    const uint64_t from = position();
    const std::span<const std::byte> rest = spool_.bytes_at(from, {});
    at_ = rest.data();
    end_ = at_ + rest.size();
    next_ = from + rest.size();
  } else {
    if (buffer_.empty()) buffer_.resize(kPieceBytes);
    if (unread > 0) std::memmove(buffer_.data(), at_, unread);
    const std::span<const std::byte> got = spool_.bytes_at(next_, std::span(buffer_).subspan(unread));
    at_ = buffer_.data();
    end_ = at_ + unread + got.size();
    next_ += got.size();
  }
  return static_cast<size_t>(end_ - at_) >= keep;
}

}  // namespace rsimage::detail
