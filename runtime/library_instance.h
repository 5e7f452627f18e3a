// A private instance of a shared library: the file is copied into an anonymous memory file and opened from
// there, so the dynamic loader sees a new object each time and two loads never share their globals. An
// instance can keep its writable memory as it was right after loading and go back to it, to be used
// again as if it were loaded anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "writable_state.h"

namespace rs {

// Which file a path names, and which version of it: a file replaced or rewritten has another identity.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_seconds = 0, modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
  // The identity of the file at `path` now; nothing when it cannot be asked.
  static std::optional<FileIdentity> of(const std::filesystem::path& path);
};

class LibraryInstance {
 public:
  explicit LibraryInstance(const std::filesystem::path& path);
  ~LibraryInstance();
  LibraryInstance(const LibraryInstance&) = delete;
  LibraryInstance& operator=(const LibraryInstance&) = delete;

  const std::string& name() const { return name_; }

  struct Symbol {
    void* address;
    size_t size;  // the ELF symbol's size
  };
  // A symbol defined by this instance itself (not by a library it needs), or nothing.
  std::optional<Symbol> find(std::string_view symbol) const;

  // The file as it was just before it was copied; nothing when it could not be asked.
  const std::optional<FileIdentity>& file() const { return file_; }

  // Keeps the writable memory as it is now, which must be right after loading; false when this library
  // cannot be brought back so (thread-local storage). restart() then copies it back.
  bool keep_start_state();
  void restart() const { start_state_->restore(); }

  // Closes the library; find() must not be used afterwards.
  void close();

 private:
  std::string name_;
  std::optional<FileIdentity> file_;
  std::optional<WritableState> start_state_;
  int memory_file_ = -1;
  void* handle_ = nullptr;
  std::string loaded_as_;
};

}  // namespace rs
