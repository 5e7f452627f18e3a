// A stream kept to be read back, twice or more: in memory while it is small, and in a temporary file
// without a name once it outgrows a limit, so that holding it costs at most that limit of memory however
// large the image. The file lies in TMPDIR (else /tmp) and goes away with the spool, or with the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rsimage/byte_sink.h"

namespace rsimage::detail {

class StreamSpool : public ByteSink {
 public:
  // Streams up to this many bytes stay in memory (a 40-megapixel photo's stream at the default quality).
  static constexpr size_t kDefaultMemoryBytes = size_t{16} << 20;

  explicit StreamSpool(size_t memory_bytes = kDefaultMemoryBytes) : memory_bytes_(memory_bytes) {}
  ~StreamSpool() override;
  StreamSpool(const StreamSpool&) = delete;
  StreamSpool& operator=(const StreamSpool&) = delete;

  // Throws rsimage::Error when the temporary file cannot be made or written (a full disk).
  void write(std::span<const std::byte> bytes) override;

  uint64_t size() const { return size_; }
  bool in_file() const { return fd_ >= 0; }

  // The bytes from `offset` on, up to `scratch.size()` of them: a view of the memory, or read from the
  // file into `scratch`. Empty only at the end of the stream. Throws rsimage::Error on a read error.
  std::span<const std::byte> bytes_at(uint64_t offset, std::span<std::byte> scratch);

 private:
  void move_to_file();
  void write_file(std::span<const std::byte> bytes);
  void flush_pending();

  size_t memory_bytes_;
  uint64_t size_ = 0;
  std::vector<std::byte> memory_;   // the whole stream while it is in memory
  std::vector<std::byte> pending_;  // bytes on their way to the file, written in large pieces
  int fd_ = -1;
  std::string folder_;  // of the file, for messages
};

// Reads a spool's bytes in order from an offset, a buffer's worth at a time.
class SpoolReader {
 public:
  SpoolReader(StreamSpool& spool, uint64_t offset);

  // The next byte, or -1 at the end of the stream.
  int get() {
    if (at_ == end_ && !refill(0)) return -1;
    return std::to_integer<int>(*at_++);
  }
  // The byte `ahead` places after the next one (0: the next one) without reading it, or -1 past the end.
  int peek(size_t ahead = 0) {
    if (size_t(end_ - at_) <= ahead && !refill(ahead + 1)) return -1;
    return std::to_integer<int>(at_[ahead]);
  }
  // Bytes read so far, counted from the start of the stream.
  uint64_t position() const { return next_ - uint64_t(end_ - at_); }

  // The bytes at hand, for a reader of many bytes at once: data() and available() of them, of which
  // advance() reads `count`; more() makes at least `keep` available (false when the stream has fewer).
  const std::byte* data() const { return at_; }
  size_t available() const { return size_t(end_ - at_); }
  void advance(size_t count) { at_ += count; }
  bool more(size_t keep) { return available() >= keep || refill(keep); }

 private:
  // Makes at least `keep` (at least 1) bytes available from at_, keeping those not read yet; false at the end.
  bool refill(size_t keep);

  StreamSpool& spool_;
  uint64_t next_;  // stream offset of the byte after end_
  std::vector<std::byte> buffer_;
  const std::byte* at_ = nullptr;
  const std::byte* end_ = nullptr;
};

}  // namespace rsimage::detail
