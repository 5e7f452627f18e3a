// What the typed library classes share: loading a library with host-layer errors, binding, setting and
// launching by name with the checks that the libraries rely on but never make themselves. Each call is
// named in messages after the method a user calls: "bind_<handle>", "set_<variable>", "forEach_<kernel>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "rs/runtime.h"
#include "rsimage/error.h"

namespace rsimage::detail {

// An instance of a compute library from the context's idle ones, as a fresh load leaves it, or loaded
// anew (rs::Script::take); it goes back to the context with the class that holds it. A failure of the
// runtime becomes an rsimage::Error.
rs::Script load_script(rs::Context& context, const std::filesystem::path& library);

// Runs a runtime call, turning an rs::Error into an rsimage::Error with the same message.
template <typename Call>
decltype(auto) runtime_call(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const rs::Error& error) {
    throw Error(error.what());
  }
}

// Throws "<library>: <call>: <what>".
[[noreturn]] void fail(const rs::Script& script, std::string_view call, const std::string& what);

// Variables, by name.
template <typename T>
void set(rs::Script& script, std::string_view variable, const T& value) {
  runtime_call([&] { script.set<T>(variable, value); });
}
template <typename T>
T get(const rs::Script& script, std::string_view variable) {
  return runtime_call([&] { return script.get<T>(variable); });
}

// Throws "<library>: <call>: <what> <value> is out of range; it must be <low> to <high>" unless
// low <= value <= high.
void require_within(const rs::Script& script, std::string_view call, std::string_view what, int64_t value,
                    int64_t low, int64_t high);

// Sets `variable`, stored as T, to a value in low..high; `what` names the value in the message.
template <typename T>
void set_within(rs::Script& script, std::string_view variable, std::string_view what, int64_t value, int64_t low,
                int64_t high) {
  require_within(script, "set_" + std::string(variable), what, value, low, high);
  set<T>(script, variable, static_cast<T>(value));
}

// Binds `allocation` to the object variable `handle` (an empty allocation unbinds).
void bind(rs::Script& script, std::string_view handle, const rs::Allocation& allocation);

// What an allocation bound to a handle must hold: elements of `element_size` bytes, at least width x
// height of them (0 x 0 demands no count). `what` names it in messages, the handle's own name when empty.
struct Holding {
  uint32_t element_size;
  uint64_t width = 0, height = 0;
  std::string_view what = {};
};

// Binds after checking that the allocation, unless empty, holds what `holding` demands.
void bind_checked(rs::Script& script, std::string_view handle, const rs::Allocation& allocation,
                  const Holding& holding);

// The cells a launch covers: the grid of `grid` (its input, or its output when it has none), cut to the
// options' sub-ranges. Throws when a sub-range reaches past the grid.
struct Cells {
  uint32_t x_begin, x_end, y_begin, y_end;
  bool empty() const { return x_begin >= x_end || y_begin >= y_end; }
};
Cells launch_cells(const rs::Script& script, std::string_view call, const rs::Allocation& grid,
                   const rs::LaunchOptions& options);

// The allocation a kernel's grid comes from: its input, or its output when it has none (set exactly one),
// with elements of `element_size` bytes (any size when 0, but it must not be empty). `what` names it in
// messages, "the input" or "the output" when empty.
struct Grid {
  const rs::Allocation* in = nullptr;
  const rs::Allocation* out = nullptr;
  uint32_t element_size = 4;
  std::string_view what = {};
};

// The cells of a launch over `grid`, after checking its allocation.
Cells grid_cells(const rs::Script& script, std::string_view call, const Grid& grid,
                 const rs::LaunchOptions& options);

// Launches `kernel` over `grid`. When the launch covers any cell, `checks(call, cells)` first refuses
// what the library would get wrong (it throws through fail()); a launch of no cells runs unchecked.
template <typename Checks>
void launch_checked(rs::Script& script, std::string_view kernel, const Grid& grid, const rs::LaunchOptions& options,
                    Checks&& checks) {
  const std::string call = "forEach_" + std::string(kernel);
  const Cells cells = grid_cells(script, call, grid, options);
  if (!cells.empty()) checks(std::string_view(call), cells);
  runtime_call([&] { script.launch(kernel, grid.in, grid.out, options); });
}

// The allocation bound to `handle`, which must be bound.
rs::Allocation require_bound(const rs::Script& script, std::string_view call, std::string_view handle);

// The allocation is not empty and has elements of `element_size` bytes (any size when 0).
void require_element_size(const rs::Script& script, std::string_view call, std::string_view what,
                          const rs::Allocation& allocation, uint32_t element_size);

// The allocation holds at least `width` x `height` elements (both 0 demands nothing).
void require_covers(const rs::Script& script, std::string_view call, std::string_view what,
                    const rs::Allocation& allocation, uint64_t width, uint64_t height);

// "W x H" for messages.
std::string extent(uint64_t width, uint64_t height);

}  // namespace rsimage::detail
