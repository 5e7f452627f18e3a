// Checks shared by the typed library classes: loading a library with host-layer errors, and the
// conditions on allocations that the libraries rely on but never test themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "rs/runtime.h"
#include "rsimage/error.h"

namespace rsimage::detail {

// Loads a compute library; a failure of the runtime becomes an rsimage::Error.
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

// The cells a launch covers: the grid of `grid` (its input, or its output when it has none), cut to the
// options' sub-ranges. Throws when a sub-range reaches past the grid.
struct Cells {
  uint32_t x_begin, x_end, y_begin, y_end;
  bool empty() const { return x_begin >= x_end || y_begin >= y_end; }
};
Cells launch_cells(const rs::Script& script, std::string_view call, const rs::Allocation& grid,
                   const rs::LaunchOptions& options);

// The allocation bound to `handle`, which must be bound.
rs::Allocation require_bound(const rs::Script& script, std::string_view call, std::string_view handle);

void require_element_size(const rs::Script& script, std::string_view call, std::string_view what,
                          const rs::Allocation& allocation, uint32_t element_size);

// The allocation holds at least `width` x `height` elements (both 0 demands nothing).
void require_covers(const rs::Script& script, std::string_view call, std::string_view what,
                    const rs::Allocation& allocation, uint64_t width, uint64_t height);

// "W x H" for messages.
std::string extent(uint64_t width, uint64_t height);

}  // namespace rsimage::detail
