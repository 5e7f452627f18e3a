// Implements InstanceCache of instance_cache.h: shelves of idle instances by path, checked against the file
// as it is now before one is handed out, and instances brought back to their start before they are kept.
// Unloading (the loader's lock, unmapping) happens outside the cache's lock.
#include "instance_cache.h"

#include <algorithm>
#include <utility>

#include "script_impl.h"

namespace rs {

InstanceCache::InstanceCache(size_t idle_per_library) : idle_per_library_(std::max<size_t>(1, idle_per_library)) {}

InstanceCache::~InstanceCache() = default;

InstanceCache::Shelf* InstanceCache::shelf(const std::string& path) {
  for (Shelf& shelf : shelves_)
    if (shelf.path == path) return &shelf;
  return nullptr;
}

std::unique_ptr<Script::Impl> InstanceCache::take(const std::filesystem::path& path) {
  const std::optional<FileIdentity> file = FileIdentity::of(path);
  if (!file) return nullptr;  // a fresh load says why
  std::vector<std::unique_ptr<Script::Impl>> stale;
  std::unique_ptr<Script::Impl> instance;
  {
    std::lock_guard lock(mutex_);
    Shelf* found = shelf(path.string());
    if (!found) return nullptr;
    if (found->file != file) {
      // The file was replaced or rewritten: what was loaded from it before is no longer what it holds.
      stale = std::move(found->idle);
      found->idle.clear();
      found->file = file;
    } else if (!found->idle.empty()) {
      // The one given back last, whose memory is the likeliest to be in the caches still.
      instance = std::move(found->idle.back());
      found->idle.pop_back();
    }
  }
  return instance;  // `stale` is unloaded here, outside the lock
}

void InstanceCache::give_back(std::unique_ptr<Script::Impl> instance) {
  instance->restart();
  {
    std::lock_guard lock(mutex_);
    Shelf* found = shelf(instance->path);
    if (!found) {
      shelves_.push_back({instance->path, instance->library->file(), {}});
      found = &shelves_.back();
    }
    // Kept only for the version of the file its shelf holds, and while the shelf has room.
    if (found->file == instance->library->file() && found->idle.size() < idle_per_library_) {
      found->idle.push_back(std::move(instance));
      return;
    }
  }
  // Unloaded here, outside the lock.
}

void InstanceCache::clear() {
  std::vector<Shelf> shelves;
  {
    std::lock_guard lock(mutex_);
    shelves.swap(shelves_);
  }
  // Unloaded here, outside the lock.
}

size_t InstanceCache::idle() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Shelf& shelf : shelves_) count += shelf.idle.size();
  return count;
}

}  // namespace rs
