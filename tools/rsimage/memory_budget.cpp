// Implements MemoryBudget of memory_budget.h (a turn counter and a condition variable) and the default
// budget from the machine's memory and the control group's limit.
#include "memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "memory_estimate.h"

namespace rsimage_tool {

MemoryBudget::MemoryBudget(uint64_t total) : total_(total), used_(kProgramBytes) {}

MemoryBudget::Lease::~Lease() {
  if (budget_) budget_->release(bytes_);
}

std::optional<MemoryBudget::Lease> MemoryBudget::admit(size_t ticket, uint64_t bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn_ == ticket; });
  const bool fits_at_all = bytes <= total_ && kProgramBytes <= total_ - bytes;
  if (fits_at_all) changed_.wait(lock, [&] { return used_ <= total_ && bytes <= total_ - used_; });
  ++turn_;
  if (fits_at_all) used_ += bytes;
  changed_.notify_all();
  if (!fits_at_all) return std::nullopt;
  return Lease(this, bytes);
}

void MemoryBudget::release(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

namespace {

// The lowest memory.max of the program's control group and those above it (cgroup v2), if any is set.
std::optional<uint64_t> control_group_limit() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(groups, line))
    if (line.starts_with("0::")) path = line.substr(3);
  if (path.empty()) return std::nullopt;
  std::optional<uint64_t> lowest;
  for (std::filesystem::path at = std::filesystem::path("/sys/fs/cgroup") / path.substr(1);; at = at.parent_path()) {
    std::ifstream limit(at / "memory.max");
    uint64_t value = 0;
    if (limit >> value) lowest = std::min(value, lowest.value_or(value));
    if (at == "/sys/fs/cgroup" || !at.has_parent_path() || at == at.parent_path()) break;
  }
  return lowest;
}

}  // namespace

uint64_t default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  uint64_t memory = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : uint64_t{4} << 30;
  if (const std::optional<uint64_t> limit = control_group_limit()) memory = std::min(memory, *limit);
  return memory / 2;
}

}  // namespace rsimage_tool
