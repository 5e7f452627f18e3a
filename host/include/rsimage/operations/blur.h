// Application API: an operation, built on the typed library classes.
//
// Stack blur of a whole image through the stack blur library: rows first, then columns.
//
// The library works on premultiplied pixels (it keeps every colour component at or below the alpha). An
// image with straight alpha is premultiplied before the blur and turned back afterwards:
//   premultiply:   c' = (c * a + 127) / 255                        (c * a / 255 rounded to nearest)
//   unpremultiply: c  = min(255, (c' * 255 + a / 2) / a), 0 when a = 0   (c' * 255 / a rounded)
// with integer division. An opaque pixel is unchanged by both, and a premultiplied pixel (c' <= a)
// survives unpremultiply followed by premultiply exactly.
#pragma once

#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"
#include "rsimage/progress.h"

namespace rsimage {

enum class AlphaMode { straight, premultiplied };

struct BlurOptions {
  uint32_t radius = 0;                      // 0..254
  AlphaMode alpha = AlphaMode::straight;    // how the image's pixels hold their alpha
  Progress progress;                        // lines blurred of width + height
};

// The blurred image. Throws rsimage::Error for a radius above 254 and an image of 4 GiB or more.
Image stack_blur(rs::Context& context, const Image& image, const BlurOptions& options);
// The same, blurring the image's own pixels where they are instead of a copy of them (the result is
// `image`, moved): for a caller that no longer needs the original, it saves a pass over the pixels and
// the memory of a second image.
Image stack_blur(rs::Context& context, Image&& image, const BlurOptions& options);
// The same over a view of the caller's memory (rsimage/image_view.h), and into `out`, a view of the
// image's size, which may be the image's own view (a blur in place). The library reads rows packed, so a
// 4-channel `out` of stride width * 4 is blurred where it lies; any other is written from a result of
// its own.
Image stack_blur(rs::Context& context, ConstImageView image, const BlurOptions& options);
void stack_blur(rs::Context& context, ConstImageView image, const BlurOptions& options, ImageView out);

// The radius whose kernel's standard deviation is nearest `sigma`, for callers who think of a Gaussian
// blur: along each axis the stack blur of radius R weighs offset i by R + 1 - |i|, a deviation of
// sqrt(R (R + 2) / 6) (R 10: 4.47, R 30: 12.6). Throws rsimage::Error for a sigma that is negative, not a
// number, or beyond radius 254 by more than half a step.
uint32_t blur_radius_for_sigma(double sigma);

Pixel premultiply(Pixel straight);
Pixel unpremultiply(Pixel premultiplied);

}  // namespace rsimage
