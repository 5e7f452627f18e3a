// The cubeflatten library's typed class: binds the tiled and the linear cube, and launches over the linear
// entries only where every tiled pixel they read lies in the bound picture.
#include "rsimage/libraries/cube_flatten.h"

#include <algorithm>

#include "libraries/script_checks.h"
#include "rsimage/cube_layout.h"
#include "rsimage/libraries/script_path.h"
#include "rsimage/tiled_cube.h"

namespace rsimage {

using detail::fail;
using detail::runtime_call;

CubeFlatten::CubeFlatten(rs::Context& context) : CubeFlatten(context, find_script("cubeflatten")) {}

CubeFlatten::CubeFlatten(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  runtime_call([&] { script_.declare_kernel("root", 0, 4, {{"rsAllocationIn", 4}}); });
}

void CubeFlatten::bind_rsAllocationIn(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationIn", allocation, {.element_size = 4, .what = "the cube"});
}
// Bound without the element size check of the input. forEach_root writes to the allocation passed
// as `out` and does not consult this handle.
void CubeFlatten::bind_rsAllocationOut(const rs::Allocation& allocation) {
  detail::bind(script_, "rsAllocationOut", allocation);
}
rs::Allocation CubeFlatten::get_rsAllocationIn() const { return script_.bound("rsAllocationIn"); }
rs::Allocation CubeFlatten::get_rsAllocationOut() const { return script_.bound("rsAllocationOut"); }

// Any width but 0 is accepted here, even one that does not fit the tiled layout; forEach_root
// decides from the elements such a width would make the kernel read.
void CubeFlatten::set_w(uint32_t w) {
  if (w == 0) fail(script_, "set_w", "w must not be 0 (the kernel divides by it); the tiled layout needs 512");
  detail::set(script_, "w", w);
}
uint32_t CubeFlatten::get_w() const { return detail::get<uint32_t>(script_, "w"); }
// Stored without a range check; no check in forEach_root depends on h.
void CubeFlatten::set_h(int32_t h) { detail::set(script_, "h", h); }
int32_t CubeFlatten::get_h() const { return detail::get<int32_t>(script_, "h"); }

void CubeFlatten::forEach_root(const rs::Allocation& out, const rs::LaunchOptions& options) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    // Read back from the script rather than remembered from set_w, and tested again because the
    // divisions below need a non-zero w.
    const uint32_t w = get_w();
    if (w == 0) fail(script_, call, "w is 0");
    const rs::Allocation in = detail::require_bound(script_, call, "rsAllocationIn");
    if (out == in) fail(script_, call, "the output is rsAllocationIn, which the other cells still read");
    // Past w, two cells would share a linear index: with w = 512, cells (512, 0) and (0, 1) both
    // give 512.
    if (cells.x_end > w)
      fail(script_, call, "the launch is " + std::to_string(cells.x_end) + " cells wide, more than w = " + std::to_string(w));
    // Counted in 64 bits so that the product cannot wrap. The limit also bounds the loops below,
    // which visit each cell of the launch before it starts.
    const uint64_t cell_count = uint64_t{cells.x_end - cells.x_begin} * (cells.y_end - cells.y_begin);
    if (cell_count > kCubeEntries)
      fail(script_, call, "the launch covers " + std::to_string(cell_count) + " cells; a cube has 262144 entries");
    // Follow the kernel's own unsigned 32-bit arithmetic to find every element it will read.
    uint32_t last_column = 0, last_row = 0;
    for (uint32_t y = cells.y_begin; y < cells.y_end; ++y) {
      for (uint32_t x = cells.x_begin; x < cells.x_end; ++x) {
        // The product may wrap, as it does in the kernel: with w = 512, row 8388608 gives 2^32,
        // which becomes 0, so that row reads from the start of the cube again. A test in 64 bits
        // would judge other elements than the ones read.
        const uint32_t a = y * w + x;
        if (a >= kCubeEntries)
          fail(script_, call,
               "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") has linear index " + std::to_string(a) +
                   ", past the cube's 262144 entries");
        const uint32_t column = rsTiledCubeColumnOf(a);
        const uint32_t row = rsTiledCubeRowOf(a);
        // The tiled position is made linear with w and split again below, because a w narrower
        // than the tiled picture moves the read to another row: column 300 of row 0 with w = 100
        // is e = 300, which is element (0, 3).
        const uint32_t e = row * w + column;
        last_column = std::max(last_column, e % w);
        last_row = std::max(last_row, e / w);
      }
    }
    // The largest indices become sizes by adding 1, in 64 bits so that the sum cannot wrap.
    detail::require_covers(script_, call, "rsAllocationIn", in, uint64_t{last_column} + 1, uint64_t{last_row} + 1);
  };
  detail::launch_checked(script_, "root", {.out = &out}, options, checks);
}

}  // namespace rsimage
