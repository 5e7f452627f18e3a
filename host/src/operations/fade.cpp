// Implements crossfade() of rsimage/operations/fade.h: the checks of the two images and the alpha, then the
// cross-fade library launched over chunks of rows into a new image.
#include "rsimage/operations/fade.h"

#include <string>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/libraries/cross_fade.h"

namespace rsimage {

namespace {

void check_fade(ConstImageView first, ConstImageView second, const FadeOptions& options) {
  if (first.width() != second.width() || first.height() != second.height())
    throw Error("fade: the images differ in size (" + std::to_string(first.width()) + " x " +
                std::to_string(first.height()) + " and " + std::to_string(second.width()) + " x " +
                std::to_string(second.height()) + "); both must be the same");
  if (options.alpha < 0 || options.alpha > 255)
    throw Error("fade: alpha " + std::to_string(options.alpha) + " is out of range; it must be 0 to 255");
  if (first.width() != 0 && first.height() != 0) detail::require_addressable(first.width(), first.height(), "fade");
}

}  // namespace

Image crossfade(rs::Context& context, const Image& first, const Image& second, const FadeOptions& options) {
  require_whole_pixels(first, "fade", "first image");
  require_whole_pixels(second, "fade", "second image");
  return crossfade(context, ConstImageView(first), ConstImageView(second), options);
}

Image crossfade(rs::Context& context, ConstImageView first, ConstImageView second, const FadeOptions& options) {
  check_fade(first, second, options);
  Image result = detail::output_like(first.width(), first.height());
  crossfade(context, first, second, options, result);
  return result;
}

void crossfade(rs::Context& context, ConstImageView first, ConstImageView second, const FadeOptions& options,
               ImageView out) {
  check_fade(first, second, options);
  detail::require_out_size(out, first.width(), first.height(), "fade");
  if (first.width() == 0 || first.height() == 0) return;

  // Sources the library cannot read where they lie are converted once; a result it cannot write where
  // it lies, or that would overwrite a source other than pixel for pixel, goes through an image.
  if (!detail::adoptable(first)) return crossfade(context, detail::to_image(context, first), second, options, out);
  if (!detail::adoptable(second)) return crossfade(context, first, detail::to_image(context, second), options, out);
  const auto clashes = [&](ConstImageView source) { return overlap(out, source) && !detail::same_pixels(out, source); };
  if (!detail::adoptable(out) || clashes(first) || clashes(second)) {
    Image result = detail::output_like(first.width(), first.height());
    crossfade(context, first, second, options, result);
    return detail::store(context, result, out);
  }

  // The kernel reads both sources where they lie and writes every pixel of the result.
  const rs::Allocation target = detail::adopt(out, "fade");
  CrossFade fader(context);
  fader.bind_rsAllocationIn(detail::adopt(first, "fade"));
  fader.bind_rsAllocationOut(detail::adopt(second, "fade"));
  fader.set_alpha(options.alpha);
  detail::launch_in_chunks(first.height(), options.progress, 0, first.height(), [&](rs::Range rows) {
    fader.forEach_setImageAlpha(target, rs::LaunchOptions{.y = rows});
  });
}

Image crossfade(rs::Context& context, Image&& first, const Image& second, const FadeOptions& options) {
  require_whole_pixels(first, "fade", "first image");
  require_whole_pixels(second, "fade", "second image");
  check_fade(first, second, options);  // before the move: a refused image stays the caller's
  // The kernel reads a stretch of both sources before it stores the stretch's result, so the result may
  // lie over the first; `second` may be the first itself, read through `result` then.
  const bool same = &second == &first;
  Image result = std::move(first);
  crossfade(context, ConstImageView(result), same ? ConstImageView(result) : ConstImageView(second), options,
            ImageView(result));
  return result;
}

}  // namespace rsimage
