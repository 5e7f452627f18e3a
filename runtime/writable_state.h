// The writable memory of a loaded library as it was right after loading: its writable PT_LOAD segments
// (.data, .bss and what else the linker put there) copied once, to be copied back whenever the library
// is to start over as if freshly loaded. The part that the loader made read-only after relocation
// (PT_GNU_RELRO) is left out: nothing can write it, and writing it would fault.
//
// A library with thread-local storage (PT_TLS) has state outside its segments, in every thread's block,
// which no copy brings back: it cannot be kept so.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace rs {

class WritableState {
 public:
  // The state of the library that `handle` (from dlopen) names, now; nothing when it has thread-local
  // storage or when the loader does not describe it.
  static std::optional<WritableState> capture(void* handle);

  // Copies the captured bytes back.
  void restore() const;

  size_t bytes() const { return saved_.size(); }

 private:
  struct Range {
    std::byte* address;
    size_t size;
    size_t offset;  // where its bytes lie in saved_
  };
  std::vector<Range> ranges_;
  std::vector<std::byte> saved_;
};

}  // namespace rs
