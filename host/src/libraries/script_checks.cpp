// The checked bind, set and launch helpers that every typed library class calls, and the error
// conversions that name the method a user called.
#include "libraries/script_checks.h"

namespace rsimage::detail {

rs::Script load_script(rs::Context& context, const std::filesystem::path& library) {
  return runtime_call([&] { return rs::Script::take(context, library); });
}

void fail(const rs::Script& script, std::string_view call, const std::string& what) {
  throw Error(script.name() + ": " + std::string(call) + ": " + what);
}

std::string extent(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Both bounds are inclusive. The value comes as int64_t, so set_within has it checked at full size
// before narrowing it to the variable's type; narrowing first could wrap a bad value into the
// range.
void require_within(const rs::Script& script, std::string_view call, std::string_view what, int64_t value,
                    int64_t low, int64_t high) {
  if (value < low || value > high)
    fail(script, call,
         std::string(what) + " " + std::to_string(value) + " is out of range; it must be " + std::to_string(low) +
             " to " + std::to_string(high));
}

void bind(rs::Script& script, std::string_view handle, const rs::Allocation& allocation) {
  runtime_call([&] { script.bind(handle, allocation); });
}

void bind_checked(rs::Script& script, std::string_view handle, const rs::Allocation& allocation,
                  const Holding& holding) {
  if (allocation) {
    // The name is built here, before the runtime is asked for anything, so a refused allocation
    // leaves the handle's present binding alone. Handle gIn reports as bind_gIn.
    const std::string call = "bind_" + std::string(handle);
    const std::string_view what = holding.what.empty() ? handle : holding.what;
    require_element_size(script, call, what, allocation, holding.element_size);
    require_covers(script, call, what, allocation, holding.width, holding.height);
  }
  bind(script, handle, allocation);
}

Cells launch_cells(const rs::Script& script, std::string_view call, const rs::Allocation& grid,
                   const rs::LaunchOptions& options) {
  // Starts as the whole grid; each cut then narrows one axis, and an axis without a range keeps
  // its full extent.
  Cells cells{0, grid.width(), 0, grid.height()};
  const auto cut = [&](const std::optional<rs::Range>& range, uint32_t& begin, uint32_t& end, const char* axis) {
    if (!range) return;
    // Here end still holds the grid's extent, so this test must come before the assignments below.
    // On a grid 10 wide, 4..10 is accepted and 4..11 throws. An equal begin and end, such as 4..4,
    // passes and yields empty Cells, for which launch_checked skips its checks.
    if (range->begin > range->end || range->end > end)
      fail(script, call,
           std::string("the launch range ") + axis + " " + std::to_string(range->begin) + ".." +
               std::to_string(range->end) + " does not lie within the grid's " + std::to_string(end) + " cells");
    begin = range->begin;
    end = range->end;
  };
  cut(options.x, cells.x_begin, cells.x_end, "x");
  cut(options.y, cells.y_begin, cells.y_end, "y");
  return cells;
}

Cells grid_cells(const rs::Script& script, std::string_view call, const Grid& grid,
                 const rs::LaunchOptions& options) {
  // With no input the output is dereferenced untested, so a Grid must have at least one of the two
  // set.
  const rs::Allocation& allocation = grid.in ? *grid.in : *grid.out;
  const std::string_view what = !grid.what.empty() ? grid.what : grid.in ? "the input" : "the output";
  // Runs before launch_cells so that an empty allocation is refused before its width and height
  // are used as the grid.
  require_element_size(script, call, what, allocation, grid.element_size);
  return launch_cells(script, call, allocation, options);
}

rs::Allocation require_bound(const rs::Script& script, std::string_view call, std::string_view handle) {
  rs::Allocation allocation = script.bound(handle);
  if (!allocation) fail(script, call, std::string(handle) + " is not bound");
  return allocation;
}

void require_element_size(const rs::Script& script, std::string_view call, std::string_view what,
                          const rs::Allocation& allocation, uint32_t element_size) {
  // Tested even when element_size is 0, so a caller that accepts elements of any size still gets a
  // non-empty allocation.
  if (!allocation) fail(script, call, std::string(what) + " is an empty allocation");
  if (element_size != 0 && allocation.element_size() != element_size)
    fail(script, call,
         std::string(what) + " has elements of " + std::to_string(allocation.element_size()) +
             " bytes; the library reads it with elements of " + std::to_string(element_size) + " bytes");
}

void require_covers(const rs::Script& script, std::string_view call, std::string_view what,
                    const rs::Allocation& allocation, uint64_t width, uint64_t height) {
  // One zero side is enough to return: an area of 0 x 5 touches no element.
  if (width == 0 || height == 0) return;
  // The sides are compared one by one, not as a product: 100 x 1 elements do not cover 10 x 10,
  // though both come to 100.
  if (allocation.width() < width || allocation.height() < height)
    fail(script, call,
         std::string(what) + " is " + extent(allocation.width(), allocation.height()) +
             " elements; this call touches " + extent(width, height));
}

}  // namespace rsimage::detail
