// A private instance of a shared library: the file is copied into an anonymous memory file and opened from
// there, so the dynamic loader sees a new object each time and two loads never share their globals.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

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

  // Closes the library; find() must not be used afterwards.
  void close();

 private:
  std::string name_;
  int memory_file_ = -1;
  void* handle_ = nullptr;
  std::string loaded_as_;
};

}  // namespace rs
