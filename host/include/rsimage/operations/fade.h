// Application API: an operation, built on the typed library classes.
//
// Cross-fade of two images of one size through the cross-fade library.
#pragma once

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"
#include "rsimage/progress.h"

namespace rsimage {

struct FadeOptions {
  int alpha = 128;    // weight of the second image in 255ths, 0..255
  Progress progress;  // rows done of the image's rows
};

// Each result pixel's colour moves from `first` towards `second` by alpha / 255 (rounded towards the
// first); its alpha is the second's. Throws rsimage::Error when the sizes differ or alpha is out of range.
Image crossfade(rs::Context& context, const Image& first, const Image& second, const FadeOptions& options = {});
// The same over views of the caller's memory (rsimage/image_view.h), and into `out`, a view of their size
// (which may be either source's own view).
Image crossfade(rs::Context& context, ConstImageView first, ConstImageView second, const FadeOptions& options = {});
void crossfade(rs::Context& context, ConstImageView first, ConstImageView second, const FadeOptions& options,
               ImageView out);
// The same, written over the first image's own pixels (the result is `first`, moved): for a caller that
// no longer needs it, it saves the memory of a third image. The pixels are exactly those of the call
// above; `second` may be `first` itself.
Image crossfade(rs::Context& context, Image&& first, const Image& second, const FadeOptions& options = {});

}  // namespace rsimage
