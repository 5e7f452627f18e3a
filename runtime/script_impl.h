// What a loaded script holds: its private library instance, what its metadata says, and the address and
// size of every listed variable and entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/launch.h"
#include "library_instance.h"
#include "rs/script.h"

namespace rs {

struct Script::Impl {
  Context* context = nullptr;
  std::unique_ptr<LibraryInstance> library;
  ScriptInfo info;
  std::vector<LibraryInstance::Symbol> variables;  // by export index
  std::vector<void*> invokables;                   // by export index
  std::vector<rs_expand_fn> kernels;               // by slot; null for an absent kernel
  void (*destructor)() = nullptr;

  [[noreturn]] void fail(const std::string& what) const;
  size_t variable(std::string_view name) const;  // export index, or an error
  uint32_t kernel_slot(std::string_view name) const;
  const Invokable& invokable(std::string_view name, size_t& index) const;
  rs_allocation* handle(size_t index) const;
  void run_launch(uint32_t slot, const Allocation* in, const Allocation* out, const LaunchOptions& options);
};

}  // namespace rs
