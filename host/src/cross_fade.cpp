/*
 * Loads the crossfade library and puts checks in front of its one kernel, setImageAlpha. A caller
 * binds the two source allocations and sets alpha, which stay in the script between launches, then
 * launches over an output allocation. Arguments are checked here first, so that errors name the
 * call and the handle at fault.
 */
#include "rsimage/cross_fade.h"

#include "rsimage/script_path.h"
#include "script_checks.h"

namespace rsimage {

using detail::fail;
using detail::runtime_call;

CrossFade::CrossFade(rs::Context& context) : CrossFade(context, find_script("crossfade")) {}

CrossFade::CrossFade(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  runtime_call([&] {
    script_.declare_kernel("setImageAlpha", 0, 4, {{"rsAllocationIn", 4, true}, {"rsAllocationOut", 4, true}});
  });
}

void CrossFade::bind_rsAllocationIn(const rs::Allocation& allocation) {
  // An empty allocation has no element size to check and goes to bind as it is.
  if (allocation) detail::require_element_size(script_, "bind_rsAllocationIn", "rsAllocationIn", allocation, 4);
  runtime_call([&] { script_.bind("rsAllocationIn", allocation); });
}
void CrossFade::bind_rsAllocationOut(const rs::Allocation& allocation) {
  if (allocation) detail::require_element_size(script_, "bind_rsAllocationOut", "rsAllocationOut", allocation, 4);
  runtime_call([&] { script_.bind("rsAllocationOut", allocation); });
}
rs::Allocation CrossFade::get_rsAllocationIn() const { return script_.bound("rsAllocationIn"); }
rs::Allocation CrossFade::get_rsAllocationOut() const { return script_.bound("rsAllocationOut"); }

void CrossFade::set_alpha(int32_t alpha) {
  // Checked while still 32 bits wide: narrowed to uint8_t first, 256 would become 0 and pass
  // unnoticed.
  if (alpha < 0 || alpha > 255)
    fail(script_, "set_alpha", "alpha " + std::to_string(alpha) + " is out of range; it must be 0 to 255");
  runtime_call([&] { script_.set<uint8_t>("alpha", static_cast<uint8_t>(alpha)); });
}
int32_t CrossFade::get_alpha() const {
  return runtime_call([&] { return script_.get<uint8_t>("alpha"); });
}

void CrossFade::forEach_setImageAlpha(const rs::Allocation& out, const rs::LaunchOptions& options) {
  const char* call = "forEach_setImageAlpha";
  detail::require_element_size(script_, call, "the output", out, 4);
  const detail::Cells cells = detail::launch_cells(script_, call, out, options);
  // A launch without cells reads no source, so the handles need not be bound for it.
  if (!cells.empty()) {
    for (const char* handle : {"rsAllocationIn", "rsAllocationOut"}) {
      const rs::Allocation source = detail::require_bound(script_, call, handle);
      // Measured against the end of the launched range, not the whole output: a launch that stops
      // at row 20 needs 20 rows of each source, however tall the output is.
      detail::require_covers(script_, call, handle, source, cells.x_end, cells.y_end);
    }
  }
  runtime_call([&] { script_.launch("setImageAlpha", nullptr, &out, options); });
}

}  // namespace rsimage
