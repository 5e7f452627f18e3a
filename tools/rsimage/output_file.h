// The file a command writes, made so that it never exists half-written: the bytes go to a temporary file
// beside the target, which commit() renames onto the target in one step. If anything fails first (or the
// process is interrupted by SIGINT, SIGTERM or SIGHUP), the temporary file is removed and the target is
// left as it was. "-" writes to standard output instead, which cannot be taken back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rsimage/byte_sink.h"

namespace rsimage_tool {

class OutputFile : public rsimage::ByteSink {
 public:
  // Creates the temporary file at once, so that an output directory that does not exist or cannot be
  // written is reported before any work is done. Throws Failure.
  explicit OutputFile(std::string path);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::byte> bytes) override;
  // Writes out what is buffered and renames the temporary file onto the target. Throws Failure.
  void commit();

  const std::string& path() const { return path_; }
  uint64_t size() const { return written_ + buffer_.size(); }

 private:
  void drain();
  [[noreturn]] void fail_write(int error) const;

  std::string path_;
  std::string temporary_;  // empty for standard output and once committed
  int fd_ = -1;
  uint64_t written_ = 0;
  std::vector<std::byte> buffer_;
};

// Refuses (with Failure) to write `output` when it is the same file as one of `inputs`, compared by
// device and inode, so that another path to the file or a hard link is caught too. An output of "-" is
// compared through the file that standard output is.
void check_output_is_not_an_input(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace rsimage_tool
