// What a loaded script holds: its private library instance, what its metadata says, and the address and
// size of every listed variable and entry, what the host declared the entries read, and the worker pool,
// shared with the context so that a script outlives it safely. An instance taken from a context's cache
// also knows the cache, to go back to it when unloaded, and the path it was loaded from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/launch.h"
#include "library_instance.h"
#include "rs/script.h"

namespace rs {

class InstanceCache;
class WorkerPool;

// What the host declared an invokable or kernel reads.
struct DeclaredUse {
  bool declared = false;
  size_t record_bytes = 0;                 // an invokable's argument record
  uint32_t in_element = 0, out_element = 0;  // a kernel's input and output element sizes
  std::vector<std::pair<size_t, HandleUse>> handles;  // export index of the object variable, and its use
};

struct Script::Impl {
  std::shared_ptr<WorkerPool> pool;
  std::unique_ptr<LibraryInstance> library;
  ScriptInfo info;
  std::vector<LibraryInstance::Symbol> variables;  // by export index
  std::vector<void*> invokables;                   // by export index
  std::vector<rs_expand_fn> kernels;               // by slot; null for an absent kernel
  void (*destructor)() = nullptr;
  std::vector<DeclaredUse> invokable_uses;  // by export index
  std::vector<DeclaredUse> kernel_uses;     // by slot
  std::weak_ptr<InstanceCache> cache;       // empty for a load of its own
  std::string path;                         // as the host named the file, for the cache

  // Back to the state after loading: the library's writable memory, and no declarations. The library's
  // destructor must have run.
  void restart();

  [[noreturn]] void fail(const std::string& what) const;
  size_t variable(std::string_view name) const;  // export index, or an error
  uint32_t kernel_slot(std::string_view name) const;
  const Invokable& invokable(std::string_view name, size_t& index) const;
  rs_allocation* handle(size_t index) const;
  std::vector<std::pair<size_t, HandleUse>> handle_uses(std::vector<HandleUse> uses) const;
  // Each declared handle bound, with its element size, covering cells up to (x_end, y_end) when per cell.
  void check_handles(const std::string& entry, const DeclaredUse& use, uint32_t x_end, uint32_t y_end) const;
  void run_launch(uint32_t slot, const Allocation* in, const Allocation* out, const LaunchOptions& options);
};

}  // namespace rs
