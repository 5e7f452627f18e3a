// Implements ScratchPool of scratch_pool.h: size classes of powers of two, the most recently given back
// block of a class handed out first (its pages the likeliest to be in the caches), and the system's memory
// freed outside the pool's lock.
#include "scratch_pool.h"

#include <bit>
#include <limits>
#include <new>

namespace rs {

namespace {

constexpr size_t kSmallest = 4096;
constexpr std::align_val_t kAlignment{64};

size_t class_of(size_t bytes) {
  return bytes <= kSmallest ? 0 : std::bit_width((bytes - 1) / kSmallest);
}

void free_block(std::byte* block) { ::operator delete[](block, kAlignment); }

}  // namespace

ScratchPool::ScratchPool(size_t per_size, size_t most_bytes) : per_size_(per_size), most_bytes_(most_bytes) {}

ScratchPool::~ScratchPool() { clear(); }

void ScratchPool::clear() {
  std::vector<std::vector<std::byte*>> idle;
  {
    std::lock_guard lock(mutex_);
    idle.swap(idle_);
    idle_bytes_ = 0;
  }
  for (const std::vector<std::byte*>& blocks : idle)
    for (std::byte* block : blocks) free_block(block);
}

std::shared_ptr<std::byte[]> ScratchPool::take(size_t bytes) {
  const size_t size_class = class_of(bytes);
  if (size_class >= std::numeric_limits<size_t>::digits - std::bit_width(kSmallest))
    throw std::bad_array_new_length();
  const size_t size = kSmallest << size_class;
  std::byte* block = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (size_class < idle_.size() && !idle_[size_class].empty()) {
      block = idle_[size_class].back();
      idle_[size_class].pop_back();
      idle_bytes_ -= size;
    }
  }
  if (!block) block = static_cast<std::byte*>(::operator new[](size, kAlignment));
  // The block goes back to this pool while it exists, else to the system (also when the shared
  // pointer's own record cannot be made, which calls the deleter at once).
  return std::shared_ptr<std::byte[]>(block, [pool = weak_from_this(), size](std::byte* given) {
    if (const std::shared_ptr<ScratchPool> alive = pool.lock())
      alive->give_back(given, size);
    else
      free_block(given);
  });
}

void ScratchPool::give_back(std::byte* block, size_t size) {
  const size_t size_class = class_of(size);
  try {
    std::lock_guard lock(mutex_);
    if (size <= most_bytes_ / 16 && idle_bytes_ + size <= most_bytes_) {
      if (idle_.size() <= size_class) idle_.resize(size_class + 1);
      if (idle_[size_class].size() < per_size_) {
        idle_[size_class].push_back(block);
        idle_bytes_ += size;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    // No memory for the list itself: the block is freed instead.
  }
  free_block(block);
}

size_t ScratchPool::idle_bytes() const {
  std::lock_guard lock(mutex_);
  return idle_bytes_;
}

}  // namespace rs
