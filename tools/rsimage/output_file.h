// The file a command writes, made so that it never exists half-written: the bytes go to a temporary file
// beside the target, which commit() renames onto the target in one step. If anything fails first (or the
// process is interrupted by SIGINT, SIGTERM or SIGHUP), the temporary file is removed and the target is
// left as it was. A symbolic link is written through: the file it names is replaced, the link stays.
// "-" writes to standard output, and an existing target that is no regular file (/dev/null, a named
// pipe) is written directly, since it cannot be replaced; neither can be taken back.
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
  // written is reported before any work is done. Throws Failure, or UsageError for "-" when standard
  // output is a terminal.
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

  std::string path_;       // as the command line names it, for messages
  std::string target_;     // the file that commit() replaces: path_ with a symbolic link resolved
  std::string temporary_;  // empty when writing directly, and once committed
  int fd_ = -1;
  bool owns_fd_ = false;   // a directly written target is closed by this object; standard output is not
  uint64_t written_ = 0;
  std::vector<std::byte> buffer_;
};

// Refuses (with Failure) to write `output` when it is the same file as one of `inputs`, compared by
// device and inode, so that another path to the file or a hard link is caught too. An output of "-" is
// compared through the file that standard output is.
void check_output_is_not_an_input(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace rsimage_tool
