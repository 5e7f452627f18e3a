/*
 * Applies a bound cube to an image through one of two script kernels, root or approximated, with
 * the same checks for both. The input, the cube and the intensity are set beforehand and kept in
 * the script; launch reads them back, holds them against the cells to be run and then starts the
 * kernel. Element sizes of the input and the cube are checked when they are bound, not again at
 * launch.
 */
#include "rsimage/cube_grade.h"

#include "rsimage/cube.h"
#include "rsimage/script_path.h"
#include "script_checks.h"

namespace rsimage {

using detail::fail;
using detail::runtime_call;

CubeGrade::CubeGrade(rs::Context& context) : CubeGrade(context, find_script("cubegrade")) {}

CubeGrade::CubeGrade(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  runtime_call([&] {
    for (const char* kernel : {"root", "approximated"})
      script_.declare_kernel(kernel, 0, 4, {{"rsAllocationIn", 4, true}, {"rsAllocationLut", 4}});
  });
}

void CubeGrade::bind_rsAllocationIn(const rs::Allocation& allocation) {
  if (allocation) detail::require_element_size(script_, "bind_rsAllocationIn", "rsAllocationIn", allocation, 4);
  runtime_call([&] { script_.bind("rsAllocationIn", allocation); });
}
void CubeGrade::bind_rsAllocationLut(const rs::Allocation& allocation) {
  const char* call = "bind_rsAllocationLut";
  if (allocation) {
    detail::require_element_size(script_, call, "the cube", allocation, 4);
    // Checked in full here, whatever a later launch covers, so launch only has to ask that a cube
    // is bound.
    detail::require_covers(script_, call, "the cube", allocation, kCubeSide, kCubeSide);
  }
  runtime_call([&] { script_.bind("rsAllocationLut", allocation); });
}
rs::Allocation CubeGrade::get_rsAllocationIn() const { return script_.bound("rsAllocationIn"); }
rs::Allocation CubeGrade::get_rsAllocationLut() const { return script_.bound("rsAllocationLut"); }

void CubeGrade::set_alpha(int32_t alpha) {
  if (alpha < 0 || alpha > 255)
    fail(script_, "set_alpha", "intensity " + std::to_string(alpha) + " is out of range; it must be 0 to 255");
  // The script holds alpha in 16 bits, so the range is tested before the cast: 65536 would
  // otherwise turn into 0 and pass for a valid intensity.
  runtime_call([&] { script_.set<int16_t>("alpha", static_cast<int16_t>(alpha)); });
}
int32_t CubeGrade::get_alpha() const {
  return runtime_call([&] { return script_.get<int16_t>("alpha"); });
}

void CubeGrade::forEach_root(const rs::Allocation& out, const rs::LaunchOptions& options) {
  launch("root", out, options);
}
void CubeGrade::forEach_approximated(const rs::Allocation& out, const rs::LaunchOptions& options) {
  launch("approximated", out, options);
}

void CubeGrade::launch(const char* kernel, const rs::Allocation& out, const rs::LaunchOptions& options) {
  const std::string call = std::string("forEach_") + kernel;
  detail::require_element_size(script_, call, "the output", out, 4);
  const detail::Cells cells = detail::launch_cells(script_, call, out, options);
  if (!cells.empty()) {
    const rs::Allocation in = detail::require_bound(script_, call, "rsAllocationIn");
    // Coverage is measured to the end of the launched cells, not by their number: columns 10 to 19
    // need an input 20 wide.
    detail::require_covers(script_, call, "rsAllocationIn", in, cells.x_end, cells.y_end);
    const rs::Allocation lut = detail::require_bound(script_, call, "rsAllocationLut");
    if (out == lut) fail(script_, call, "the output is the cube, which the other cells still read");
    // The value comes from the script itself, which set_alpha may not have touched yet, so its
    // range is tested again.
    const int32_t alpha = get_alpha();
    if (alpha < 0 || alpha > 255)
      fail(script_, call, "the intensity " + std::to_string(alpha) + " is out of range; it must be 0 to 255");
  }
  runtime_call([&] { script_.launch(kernel, nullptr, &out, options); });
}

}  // namespace rsimage
