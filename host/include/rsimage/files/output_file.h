// Application API: image files and their metadata.
//
// The file that an application writes, made so that it never exists half-written: the bytes go to an unnamed file
// in the target's directory (O_TMPFILE), which commit() links to a temporary name and renames onto the
// target in one step, so that a process killed outright leaves nothing behind (unless it dies in the
// instant between the two). Where the file system cannot make unnamed files, a named
// temporary beside the target takes its place, removed again if anything fails first or the process is
// ended by SIGINT, SIGTERM or SIGHUP (through a handler installed for those whose action is still the
// default; an application's own handler is left alone). Either way a failed run leaves the target as it was. A new
// file gets the mode the umask leaves, applied by the kernel as it makes the file (the process's umask is
// never touched, so files made at once on several threads all get it); a replaced file keeps its mode
// and, where the user may set them, its owner and group.
// A symbolic link is followed to the end of its chain: the file it names is replaced or, if missing,
// created, and the link stays; a chain that loops is refused. "-" writes to standard output, and an
// existing target that is no regular file (/dev/null, a named pipe) is written directly, since it cannot
// be replaced; neither can be taken back. write_image() and run_batch() write through it, and so does the
// rsimage tool.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "rsimage/byte_sink.h"

namespace rsimage {

class OutputFile : public ByteSink {
 public:
  // Creates the file being written at once, so that an output directory that does not exist or cannot be
  // written is reported before any work is done. Throws rsimage::Error naming the path (as printable()
  // shows it), "standard output" for "-".
  explicit OutputFile(std::string path);
  explicit OutputFile(const std::filesystem::path& path) : OutputFile(path.string()) {}
  explicit OutputFile(const char* path) : OutputFile(std::string(path)) {}
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::byte> bytes) override;
  // Writes out what is buffered and puts the file in place of the target. Throws rsimage::Error. A file
  // destroyed without commit() is removed, and the target stays as it was.
  void commit();

  const std::string& path() const { return path_; }  // as given
  uint64_t size() const { return written_ + buffer_.size(); }  // the bytes written so far

 private:
  void open_replacement(const std::string& target, const struct stat* replaced);
  void name_temporary();
  void remove_temporary();
  void release();  // closes what is open and removes a temporary that was not committed
  [[noreturn]] void fail_creation(int error) const;
  void drain();
  [[noreturn]] void fail_write(int error) const;

  std::string path_;       // as the command line names it, for messages
  std::string directory_;  // the directory of the file that commit() replaces or creates, for messages
  std::string name_;       // that file's name in it
  int directory_fd_ = -1;
  std::string temporary_;  // the name of the file being written in that directory while it has one
  int cleanup_slot_ = -1;  // where the signal handler finds that name
  bool unnamed_ = false;   // the file being written is an O_TMPFILE that has no name yet
  mode_t create_mode_ = 0600;  // what the file being written is created with, before the umask
  int fd_ = -1;
  bool owns_fd_ = false;   // a directly written target is closed by this object; standard output is not
  uint64_t written_ = 0;
  std::vector<std::byte> buffer_;
};

}  // namespace rsimage
