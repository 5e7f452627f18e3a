// Core type of the host API, shared by every layer (the application API and the library classes).
//
// Where encoded and written bytes go.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace rsimage {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or throws rsimage::Error.
  virtual void write(std::span<const std::byte> bytes) = 0;
};

// Collects the bytes in memory.
class VectorSink : public ByteSink {
 public:
  void write(std::span<const std::byte> bytes) override;
  std::vector<std::byte>& bytes() { return bytes_; }
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// Writes to a file in place, or to standard output for the name "-": the file is created or truncated at
// once, so a reader sees it grow and a failure part-way leaves it cut short, the old contents gone. For a
// file that must only ever appear whole (what an application writes for a user), use OutputFile
// (rsimage/files/output_file.h), which write_image and batches write through. Call finish() at the end:
// it flushes and closes the file and reports a failure (a full disk shows only then); a sink destroyed
// without finish() closes its file without reporting.
class FileSink : public ByteSink {
 public:
  explicit FileSink(const std::filesystem::path& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void write(std::span<const std::byte> bytes) override;
  void finish();
  // The path as messages print it (through printable()), or "standard output".
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;  // false for standard output, which is flushed but not closed
};

}  // namespace rsimage
