// The cubegrade library's typed class: binds the image and the tiled cube, keeps the intensity in range,
// and launches either grading kernel over the image.
#include "rsimage/libraries/cube_grade.h"

#include "libraries/script_checks.h"
#include "rsimage/cube_layout.h"
#include "rsimage/libraries/script_path.h"

namespace rsimage {

CubeGrade::CubeGrade(rs::Context& context) : CubeGrade(context, find_script("cubegrade")) {}

CubeGrade::CubeGrade(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  // Both kernels get the same declaration, which is what lets launch() serve either of them by
  // name alone.
  detail::runtime_call([&] {
    for (const char* kernel : {"root", "approximated"})
      script_.declare_kernel(kernel, 0, 4, {{"rsAllocationIn", 4, true}, {"rsAllocationLut", 4}});
  });
}

void CubeGrade::bind_rsAllocationIn(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationIn", allocation, {4});
}
void CubeGrade::bind_rsAllocationLut(const rs::Allocation& allocation) {
  // The cube's full side lengths are asked for at binding, so launch() only has to see that a cube
  // is bound and makes no size check of its own.
  detail::bind_checked(script_, "rsAllocationLut", allocation, {4, kCubeSide, kCubeSide, "the cube"});
}
rs::Allocation CubeGrade::get_rsAllocationIn() const { return script_.bound("rsAllocationIn"); }
rs::Allocation CubeGrade::get_rsAllocationLut() const { return script_.bound("rsAllocationLut"); }

// The script's variable has 16 bits, so -1 or 256 would be stored unchanged; only this range keeps
// them out.
void CubeGrade::set_alpha(int32_t alpha) { detail::set_within<int16_t>(script_, "alpha", "intensity", alpha, 0, 255); }
int32_t CubeGrade::get_alpha() const { return detail::get<int16_t>(script_, "alpha"); }

void CubeGrade::forEach_root(const rs::Allocation& out, const rs::LaunchOptions& options) {
  launch("root", out, options);
}
void CubeGrade::forEach_approximated(const rs::Allocation& out, const rs::LaunchOptions& options) {
  launch("approximated", out, options);
}

// The shared path of both kernels. The image has to reach the exclusive ends of the launch, so
// columns 100 to 200 need an image at least 200 wide. The cube is looked up by colour, not by
// cell, so its size does not follow from the launch.
void CubeGrade::launch(std::string_view kernel, const rs::Allocation& out, const rs::LaunchOptions& options) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    const rs::Allocation in = detail::require_bound(script_, call, "rsAllocationIn");
    detail::require_covers(script_, call, "rsAllocationIn", in, cells.x_end, cells.y_end);
    const rs::Allocation lut = detail::require_bound(script_, call, "rsAllocationLut");
    // Only the cube is refused as the output; an output that is rsAllocationIn passes this test.
    if (out == lut) detail::fail(script_, call, "the output is the cube, which the other cells still read");
    // Checked again on the value the script holds now, since its 16-bit variable can hold numbers
    // that set_alpha would have refused.
    detail::require_within(script_, call, "the intensity", get_alpha(), 0, 255);
  };
  detail::launch_checked(script_, kernel, {.out = &out}, options, checks);
}

}  // namespace rsimage
