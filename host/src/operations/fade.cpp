// Implements crossfade() of rsimage/operations/fade.h: the checks of the two images and the alpha, then the
// cross-fade library launched over chunks of rows into a new image, or over the first image's own pixels.
#include "rsimage/operations/fade.h"

#include <string>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/libraries/cross_fade.h"

namespace rsimage {

namespace {

void check_fade(const Image& first, const Image& second, const FadeOptions& options) {
  require_whole_pixels(first, "fade", "first image");
  require_whole_pixels(second, "fade", "second image");
  if (first.width != second.width || first.height != second.height)
    throw Error("fade: the images differ in size (" + std::to_string(first.width) + " x " +
                std::to_string(first.height) + " and " + std::to_string(second.width) + " x " +
                std::to_string(second.height) + "); both must be the same");
  if (options.alpha < 0 || options.alpha > 255)
    throw Error("fade: alpha " + std::to_string(options.alpha) + " is out of range; it must be 0 to 255");
}

// Fades `first` into `second` by rows, writing `out`, which may be either source's own allocation: the
// kernel reads a stretch of both sources before it stores the stretch's result, and never reads behind it.
void fade_into(rs::Context& context, const rs::Allocation& first, const rs::Allocation& second,
               const rs::Allocation& out, uint32_t height, const FadeOptions& options) {
  CrossFade fader(context);
  fader.bind_rsAllocationIn(first);
  fader.bind_rsAllocationOut(second);
  fader.set_alpha(options.alpha);
  detail::launch_in_chunks(height, options.progress, 0, height, [&](rs::Range rows) {
    fader.forEach_setImageAlpha(out, rs::LaunchOptions{.y = rows});
  });
}

}  // namespace

Image crossfade(rs::Context& context, const Image& first, const Image& second, const FadeOptions& options) {
  check_fade(first, second, options);
  if (first.pixel_count() == 0) return first;

  // The kernel reads both sources where they lie and writes every pixel of the result.
  Image result = detail::output_like(first);
  fade_into(context, detail::adopt(first, "fade"), detail::adopt(second, "fade"), detail::adopt(result, "fade"),
            first.height, options);
  return result;
}

Image crossfade(rs::Context& context, Image&& first, const Image& second, const FadeOptions& options) {
  check_fade(first, second, options);  // before the move: a refused image stays the caller's
  Image result = std::move(first);  // `second` may be the same image: it is read through `result` then
  if (result.pixel_count() == 0) return result;
  const rs::Allocation pixels = detail::adopt(result, "fade");
  const rs::Allocation other = &second == &first ? pixels : detail::adopt(second, "fade");
  fade_into(context, pixels, other, pixels, result.height, options);
  return result;
}

}  // namespace rsimage
