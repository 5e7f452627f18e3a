#include "rsimage/blur.h"

#include <numeric>
#include <string>

#include "image_transfer.h"
#include "launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/stack_smooth.h"

namespace rsimage {

Pixel premultiply(Pixel p) {
  const auto scale = [a = uint32_t{p.a}](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return {scale(p.r), scale(p.g), scale(p.b), p.a};
}

Pixel unpremultiply(Pixel p) {
  if (p.a == 0) return {0, 0, 0, 0};
  const auto scale = [a = uint32_t{p.a}](uint8_t c) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255u + a / 2) / a));
  };
  return {scale(p.r), scale(p.g), scale(p.b), p.a};
}

namespace {

// A 1-D allocation holding the line indexes 0 .. count - 1, one per cell.
rs::Allocation line_indexes(uint32_t count) {
  rs::Allocation lines = rs::Allocation::create_1d(4, count);
  auto* values = reinterpret_cast<uint32_t*>(lines.data());
  std::iota(values, values + count, 0u);
  return lines;
}

}  // namespace

Image stack_blur(rs::Context& context, const Image& image, const BlurOptions& options) {
  if (options.radius > StackSmooth::kMaxRadius)
    throw Error("blur: radius " + std::to_string(options.radius) + " is out of range; it must be 0 to 254");
  if (image.pixel_count() == 0) return image;

  const bool straight = options.alpha == AlphaMode::straight;
  const rs::Allocation pixels = detail::to_allocation(image, "blur", straight ? premultiply : nullptr);

  StackSmooth blur(context);
  blur.bind_gIn(pixels);
  blur.set_width(image.width);
  blur.set_height(image.height);
  blur.set_radius(options.radius);
  const uint64_t lines = uint64_t{image.width} + image.height;
  const rs::Allocation rows = line_indexes(image.height);
  detail::launch_in_chunks(image.height, options.progress, 0, lines, [&](rs::Range range) {
    blur.forEach_blur_h(rows, rs::LaunchOptions{.x = range});
  });
  const rs::Allocation columns = line_indexes(image.width);
  detail::launch_in_chunks(image.width, options.progress, image.height, lines, [&](rs::Range range) {
    blur.forEach_blur_v(columns, rs::LaunchOptions{.x = range});
  });

  return detail::to_image(pixels, straight ? unpremultiply : nullptr);
}

}  // namespace rsimage
