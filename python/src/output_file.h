// The file that write() and Cube.write() make, never seen half-written: the bytes go to a temporary file
// in the target's folder, and commit() renames it onto the target in one step; a failure before then
// removes the temporary and leaves the target as it was. A new file gets the mode the umask leaves, a
// replaced one keeps its mode; a symbolic link is followed and stays; an existing target that is no
// regular file (/dev/null, a pipe) is written directly, since it cannot be replaced.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "rsimage/byte_sink.h"

namespace rsimage_python {

class OutputFile : public rsimage::ByteSink {
 public:
  // Creates the temporary at once, so that a folder that cannot be written is reported before any work.
  // Throws rsimage::Error naming the path.
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::byte> bytes) override;
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::string name_;                // for messages
  std::filesystem::path target_;    // the file that commit() replaces or creates
  std::filesystem::path temporary_; // empty when writing the target directly
  int fd_ = -1;
};

}  // namespace rsimage_python
