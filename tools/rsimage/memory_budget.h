// The memory a batch may hold at once (--max-memory), shared out among its files by their estimates
// (memory_estimate.h). A file starts only when its estimate fits beside those of the files in progress,
// so a batch of large files runs fewer of them at once instead of running out of memory; and files start
// in their order, so that a large one waiting for room is not passed again and again by small ones. A
// file whose estimate could never fit, even alone, is refused.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace rsimage_tool {

class MemoryBudget {
 public:
  // `total` bytes, the program's own (kProgramBytes) among them.
  explicit MemoryBudget(uint64_t total);

  // A file's share while it is worked on; given back when the lease ends.
  class Lease {
   public:
    Lease(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();

   private:
    MemoryBudget* budget_;
    uint64_t bytes_;
  };

  // For the file `ticket` of the batch (0, 1, 2, ..., each asked for once and in any order by the
  // workers): waits until every file before it has started or been refused and `bytes` fit, and leases
  // them; nothing, at once in its turn, when `bytes` exceed what the budget holds for files at all.
  std::optional<Lease> admit(size_t ticket, uint64_t bytes);

  uint64_t total() const { return total_; }

 private:
  void release(uint64_t bytes);

  const uint64_t total_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t used_;  // the program's and the leases'
  size_t turn_ = 0;  // the ticket to be admitted next
};

// Half of the memory this machine gives the program: its physical memory, or the limit of its control
// group where that is lower (a container's).
uint64_t default_memory_budget();

}  // namespace rsimage_tool
