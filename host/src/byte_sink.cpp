// Implements the sinks of rsimage/byte_sink.h: VectorSink in memory, and FileSink over a C stream, whose
// finish() reports a failed flush or close as a failed write.
#include "rsimage/byte_sink.h"

#include <cerrno>
#include <cstring>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {

void VectorSink::write(std::span<const std::byte> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

FileSink::FileSink(const std::filesystem::path& path) : name_(printable(path.string())) {
  if (name_ == "-") {
    file_ = stdout;
    name_ = "standard output";
    return;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw Error(name_ + ": cannot create: " + std::strerror(errno));
  owned_ = true;
}

FileSink::~FileSink() {
  // Reached with a file still open only when finish() was not called; a failed close goes
  // unreported here.
  if (file_ && owned_) std::fclose(file_);
}

void FileSink::write(std::span<const std::byte> bytes) {
  if (!file_) throw Error(name_ + ": written after finish()");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw Error(name_ + ": cannot write: " + std::strerror(errno));
}

void FileSink::finish() {
  if (!file_) return;
  std::FILE* file = file_;
  // Cleared before anything can throw, so neither a second finish() nor the destructor closes the
  // stream again.
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  // Saved now because fclose may overwrite errno.
  const int flush_error = errno;
  const bool closed = !owned_ || std::fclose(file) == 0;
  if (!flushed) throw Error(name_ + ": cannot write: " + std::strerror(flush_error));
  if (!closed) throw Error(name_ + ": cannot write: " + std::strerror(errno));
}

}  // namespace rsimage
