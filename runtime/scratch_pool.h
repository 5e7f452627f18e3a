// A context's idle blocks of working memory, for Context::scratch: the buffers that one call of an
// operation uses and lets go (a stripe's working elements, a write buffer). Blocks let go are kept for
// the next callers, so that small operations in a row neither ask the system for memory nor fault its
// pages in again each time.
//
// Blocks come in sizes of powers of two from 4 KiB; a request gets a block of its size class, never a
// larger one. Kept are at most `per_size` blocks of each class and `most_bytes` in all; blocks larger
// than a sixteenth of that are never kept (a call that large spends far more on its work than on
// getting memory). The idle blocks go with the pool; a block in use when the pool goes is freed when
// its last user lets it go.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace rs {

class ScratchPool : public std::enable_shared_from_this<ScratchPool> {
 public:
  ScratchPool(size_t per_size, size_t most_bytes);
  ~ScratchPool();
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;

  // A block of at least `bytes` bytes (1 at least), aligned to 64 bytes, its contents undefined.
  // Throws std::bad_alloc when the system has no memory for it.
  std::shared_ptr<std::byte[]> take(size_t bytes);

  size_t idle_bytes() const;
  void clear();  // frees every idle block

 private:
  void give_back(std::byte* block, size_t size);  // `size`: its size class, in bytes

  const size_t per_size_, most_bytes_;
  mutable std::mutex mutex_;  // guards idle_ and idle_bytes_
  std::vector<std::vector<std::byte*>> idle_;  // by size class: 4 KiB << index
  size_t idle_bytes_ = 0;
};

}  // namespace rs
