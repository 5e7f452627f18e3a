// The crossfade library's typed class: binds the two images and sets the weight through the shared checks,
// then launches setImageAlpha over the output.
#include "rsimage/libraries/cross_fade.h"

#include "libraries/script_checks.h"
#include "rsimage/libraries/script_path.h"

namespace rsimage {

CrossFade::CrossFade(rs::Context& context) : CrossFade(context, find_script("crossfade")) {}

CrossFade::CrossFade(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  // Both images are declared as handles of 4-byte elements that the kernel reads. The output is no
  // handle here: it comes with each launch.
  detail::runtime_call([&] {
    script_.declare_kernel("setImageAlpha", 0, 4, {{"rsAllocationIn", 4, true}, {"rsAllocationOut", 4, true}});
  });
}

void CrossFade::bind_rsAllocationIn(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationIn", allocation, {4});
}
void CrossFade::bind_rsAllocationOut(const rs::Allocation& allocation) {
  detail::bind_checked(script_, "rsAllocationOut", allocation, {4});
}
rs::Allocation CrossFade::get_rsAllocationIn() const { return script_.bound("rsAllocationIn"); }
rs::Allocation CrossFade::get_rsAllocationOut() const { return script_.bound("rsAllocationOut"); }

// The parameter is wider than the script's 8-bit variable, so the range is tested on the int32_t:
// 256 stored unchecked would wrap to 0 and turn full weight into none.
void CrossFade::set_alpha(int32_t alpha) { detail::set_within<uint8_t>(script_, "alpha", "alpha", alpha, 0, 255); }
int32_t CrossFade::get_alpha() const { return detail::get<uint8_t>(script_, "alpha"); }

// The lambda runs inside launch_checked, which supplies the name to report and the cells to be
// launched. Both images must be bound and reach the launch's exclusive ends: cells ending at x =
// 640, y = 480 need at least 640 x 480 elements in each, even if the launch starts further in.
void CrossFade::forEach_setImageAlpha(const rs::Allocation& out, const rs::LaunchOptions& options) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    for (const char* handle : {"rsAllocationIn", "rsAllocationOut"}) {
      const rs::Allocation source = detail::require_bound(script_, call, handle);
      detail::require_covers(script_, call, handle, source, cells.x_end, cells.y_end);
    }
  };
  detail::launch_checked(script_, "setImageAlpha", {.out = &out}, options, checks);
}

}  // namespace rsimage
