// A context's idle library instances, for Script::take: loading a library (copying the file, the loader,
// its start-up code) costs far more than a small launch, so an instance that a caller is done with is
// brought back to the state a fresh load gives and kept for the next caller of the same file.
//
// Each idle instance has had its destructor run (its holds released) and its writable memory copied
// back from what it held right after loading, and its declarations are forgotten: handed out again, it
// behaves as a fresh load does. An instance is handed to one caller at a time, and only for the very file
// it was loaded from (the path names the same file, unchanged since). The instances kept idle are bounded
// per library file; the rest are unloaded. The cache goes with its context, and the idle instances with
// it; an instance in use when the context goes is unloaded once its caller is done with it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library_instance.h"
#include "rs/script.h"

namespace rs {

class InstanceCache {
 public:
  // Keeps at most `idle_per_library` idle instances of each library file.
  explicit InstanceCache(size_t idle_per_library);
  ~InstanceCache();
  InstanceCache(const InstanceCache&) = delete;
  InstanceCache& operator=(const InstanceCache&) = delete;

  // An idle instance of the file at `path`, as a fresh load of it gives, or null when there is none.
  std::unique_ptr<Script::Impl> take(const std::filesystem::path& path);
  // Keeps an instance that its caller is done with, its destructor run, once it is brought back to its
  // state after loading; unloads it when as many of its file are idle already.
  void give_back(std::unique_ptr<Script::Impl> instance);

  size_t idle() const;
  size_t idle_per_library() const { return idle_per_library_; }
  void clear();  // unloads every idle instance

 private:
  // The idle instances of one library file, as a path names it.
  struct Shelf {
    std::string path;
    std::optional<FileIdentity> file;  // the version they were loaded from
    std::vector<std::unique_ptr<Script::Impl>> idle;
  };
  Shelf* shelf(const std::string& path);  // under mutex_; null when there is none

  const size_t idle_per_library_;
  mutable std::mutex mutex_;  // guards shelves_
  std::vector<Shelf> shelves_;
};

}  // namespace rs
