/*
 * Blends two images of equal size with the CrossFade kernel, run over chunks of rows that report
 * progress. Both bindings and the alpha must be set before the first chunk, and the result is
 * copied out after the last.
 */
#include "rsimage/fade.h"

#include <string>

#include "image_transfer.h"
#include "launch_chunks.h"
#include "rsimage/cross_fade.h"
#include "rsimage/error.h"

namespace rsimage {

Image crossfade(rs::Context& context, const Image& first, const Image& second, const FadeOptions& options) {
  if (first.width != second.width || first.height != second.height)
    throw Error("fade: the images differ in size (" + std::to_string(first.width) + " x " +
                std::to_string(first.height) + " and " + std::to_string(second.width) + " x " +
                std::to_string(second.height) + "); both must be the same");
  if (options.alpha < 0 || options.alpha > 255)
    throw Error("fade: alpha " + std::to_string(options.alpha) + " is out of range; it must be 0 to 255");
  // Identical sizes mean that both are empty here, so nothing is allocated or launched.
  if (first.pixel_count() == 0) return first;

  // Each cell reads its own position of both sources before writing, so the result can replace the first.
  const rs::Allocation result = detail::to_allocation(first, "fade");
  CrossFade fader(context);
  fader.bind_rsAllocationIn(result);
  // Despite its name this binding takes the second source; the output goes to `result`, the
  // launch's own allocation.
  fader.bind_rsAllocationOut(detail::to_allocation(second, "fade"));
  fader.set_alpha(options.alpha);
  detail::launch_in_chunks(first.height, options.progress, 0, first.height, [&](rs::Range rows) {
    fader.forEach_setImageAlpha(result, rs::LaunchOptions{.y = rows});
  });
  return detail::to_image(result);
}

}  // namespace rsimage
