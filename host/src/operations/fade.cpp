// Implements crossfade() of rsimage/operations/fade.h: the checks of the two images and the alpha, then the
// cross-fade library launched over chunks of rows into a new image.
#include "rsimage/operations/fade.h"

#include <string>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/libraries/cross_fade.h"

namespace rsimage {

Image crossfade(rs::Context& context, const Image& first, const Image& second, const FadeOptions& options) {
  require_whole_pixels(first, "fade", "first image");
  require_whole_pixels(second, "fade", "second image");
  if (first.width != second.width || first.height != second.height)
    throw Error("fade: the images differ in size (" + std::to_string(first.width) + " x " +
                std::to_string(first.height) + " and " + std::to_string(second.width) + " x " +
                std::to_string(second.height) + "); both must be the same");
  if (options.alpha < 0 || options.alpha > 255)
    throw Error("fade: alpha " + std::to_string(options.alpha) + " is out of range; it must be 0 to 255");
  if (first.pixel_count() == 0) return first;

  // The kernel reads both sources where they lie and writes every pixel of the result.
  Image result = detail::output_like(first);
  const rs::Allocation out = detail::adopt(result, "fade");
  CrossFade fader(context);
  fader.bind_rsAllocationIn(detail::adopt(first, "fade"));
  fader.bind_rsAllocationOut(detail::adopt(second, "fade"));
  fader.set_alpha(options.alpha);
  detail::launch_in_chunks(first.height, options.progress, 0, first.height, [&](rs::Range rows) {
    fader.forEach_setImageAlpha(out, rs::LaunchOptions{.y = rows});
  });
  return result;
}

}  // namespace rsimage
