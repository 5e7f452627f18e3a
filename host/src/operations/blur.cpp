// Implements stack_blur() of rsimage/operations/blur.h on the stack blur library: rows, then columns, launched in
// chunks. The alpha conversions run vectorised over groups of pixels and pass over groups that are opaque.
#include "rsimage/operations/blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/libraries/stack_smooth.h"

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

static double blur_sigma_of_radius(uint32_t radius) { return std::sqrt(radius * (radius + 2.0) / 6.0); }

uint32_t blur_radius_for_sigma(double sigma) {
  constexpr uint32_t kMostRadius = 254;
  const double most = (blur_sigma_of_radius(kMostRadius) * 3 - blur_sigma_of_radius(kMostRadius - 1)) / 2;
  if (!(sigma >= 0) || sigma > most) {
    char text[96];
    std::snprintf(text, sizeof text, "sigma %g is out of range (0 to %.1f, the deviation of radius 254)", sigma, most);
    throw Error(text);
  }
  uint32_t best = 0;
  for (uint32_t radius = 1; radius <= kMostRadius; ++radius)
    if (std::abs(blur_sigma_of_radius(radius) - sigma) < std::abs(blur_sigma_of_radius(best) - sigma)) best = radius;
  return best;
}

namespace {

// premultiply() over a group of pixels, four at a time in 16-bit vector lanes: with t = c * a + 128,
// (t + (t >> 8)) >> 8 equals (c * a + 127) / 255 for every c and a in 0..255 (c * a / 255 is never
// exactly halfway between two integers, so both are c * a / 255 rounded to nearest). The alpha lane is
// multiplied by 255, which gives back the alpha itself.
using Quads = uint32_t __attribute__((vector_size(16)));  // four pixels, alpha in the top byte of each
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));
static_assert(std::endian::native == std::endian::little);  // as every target is

void premultiply_group(const Pixel* from, Pixel* to, size_t count) {
  const size_t whole = count / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    Quads pixels;
    std::memcpy(&pixels, from + i, sizeof(pixels));
    Quads weights = pixels >> 24;  // each pixel's alpha in all four of its bytes, 255 in the alpha's own
    weights |= weights << 8;
    weights |= (weights << 16) | 0xff000000u;
    const Words16 t = __builtin_convertvector(reinterpret_cast<Bytes16>(pixels), Words16) *
                          __builtin_convertvector(reinterpret_cast<Bytes16>(weights), Words16) +
                      128;
    const Bytes16 scaled = __builtin_convertvector((t + (t >> 8)) >> 8, Bytes16);
    std::memcpy(static_cast<void*>(to + i), &scaled, sizeof(scaled));
  }
  for (size_t i = whole; i < count; ++i) to[i] = premultiply(from[i]);
}

// unpremultiply() as a table: entry a * 256 + c is the component c of a pixel with alpha a, filled by
// unpremultiply() itself, so the rounding is exactly its own; a lookup replaces three divisions by the
// alpha.
using AlphaTable = std::array<uint8_t, 256 * 256>;

const AlphaTable& unpremultiply_table() {
  static const AlphaTable table = [] {
    AlphaTable entries;
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c)
        entries[a * 256 + c] = unpremultiply({static_cast<uint8_t>(c), 0, 0, static_cast<uint8_t>(a)}).r;
    return entries;
  }();
  return table;
}

// Both conversions leave an opaque pixel as it is, so pixels are looked at in groups and a group that is
// wholly opaque is copied or skipped without conversion. The alphas of a group are checked by an AND of
// the whole pixels, which the compiler turns into a few vector instructions.
constexpr size_t kGroup = 16;

bool opaque(const Pixel* pixels, size_t count) {
  uint32_t all = ~0u;
  for (size_t i = 0; i < count; ++i) all &= std::bit_cast<uint32_t>(pixels[i]);
  return std::bit_cast<Pixel>(all).a == 255;
}

// Calls group(begin, size) over [0, count) in groups of kGroup pixels (a shorter one last), the size a
// constant in all but the last so that the loops inside vectorise.
template <typename Group>
void for_groups(size_t count, Group&& group) {
  size_t begin = 0;
  for (; begin + kGroup <= count; begin += kGroup) group(begin, kGroup);
  if (begin < count) group(begin, count - begin);
}

// Copies a row, premultiplying what is not opaque (`from` == `to`: premultiplies it in place, leaving
// opaque groups untouched); true when any pixel of it was not opaque.
bool copy_premultiplied(const Pixel* from, Pixel* to, size_t count) {
  bool translucent = false;
  for_groups(count, [&](size_t begin, size_t size) {
    if (opaque(from + begin, size)) {
      if (from != to) std::memcpy(to + begin, from + begin, size * sizeof(Pixel));
      return;
    }
    translucent = true;
    premultiply_group(from + begin, to + begin, size);
  });
  return translucent;
}

void unpremultiply_row(Pixel* pixels, size_t count) {
  const AlphaTable& table = unpremultiply_table();
  for_groups(count, [&](size_t begin, size_t size) {
    if (opaque(pixels + begin, size)) return;
    for (size_t i = begin; i < begin + size; ++i) {
      const uint8_t* row = table.data() + pixels[i].a * 256;
      pixels[i] = {row[pixels[i].r], row[pixels[i].g], row[pixels[i].b], pixels[i].a};
    }
  });
}

// A 1-D allocation holding the line indexes 0 .. count - 1, one per cell.
rs::Allocation line_indexes(uint32_t count) {
  rs::Allocation lines = rs::Allocation::create_1d(4, count);
  auto* values = reinterpret_cast<uint32_t*>(lines.data());
  std::iota(values, values + count, 0u);
  return lines;
}

// Blurs the packed pixels of `pixels` (rows exactly width * 4 bytes apart, as the library reads them).
void blur_in_place(rs::Context& context, const rs::Allocation& pixels, const BlurOptions& options) {
  const uint32_t width = pixels.width(), height = pixels.height();
  StackSmooth blur(context);
  blur.bind_gIn(pixels);
  blur.set_width(width);
  blur.set_height(height);
  blur.set_radius(options.radius);
  const uint64_t lines = uint64_t{width} + height;
  const rs::Allocation rows = line_indexes(height);
  detail::launch_in_chunks(height, options.progress, 0, lines, [&](rs::Range range) {
    blur.forEach_blur_h(rows, rs::LaunchOptions{.x = range});
  });
  const rs::Allocation columns = line_indexes(width);
  detail::launch_in_chunks(width, options.progress, height, lines, [&](rs::Range range) {
    blur.forEach_blur_v(columns, rs::LaunchOptions{.x = range});
  });
}

void check_radius(const BlurOptions& options) {
  if (options.radius > StackSmooth::kMaxRadius)
    throw Error("blur: radius " + std::to_string(options.radius) + " is out of range; it must be 0 to 254");
}

// Blurs `out` (packed RGBA), whose rows marked in `translucent_rows` held a pixel that is not opaque
// before they were premultiplied, and turns those rows back to straight alpha. The blur keeps every
// pixel's alpha, so the other rows need no conversion; an opaque image is done after the blur.
void blur_and_restore(rs::Context& context, ImageView out, const BlurOptions& options,
                      const std::vector<uint8_t>& translucent_rows) {
  blur_in_place(context, detail::adopt(out, "blur"), options);
  if (std::find(translucent_rows.begin(), translucent_rows.end(), 1) == translucent_rows.end()) return;
  detail::for_row_bands(context, out.width(), out.height(), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y)
      if (translucent_rows[y]) unpremultiply_row(reinterpret_cast<Pixel*>(out.row(y)), out.width());
  });
}

// Blurs `image` into `out`, packed RGBA of its size: the one pass over the pixels that the blur needs
// copies them into `out` (unless they are the same) and premultiplies straight alpha on the way.
void blur_packed(rs::Context& context, ConstImageView image, ImageView out, const BlurOptions& options) {
  const bool straight = options.alpha == AlphaMode::straight;
  const bool in_place = detail::same_pixels(image, out);
  std::vector<uint8_t> translucent_rows(straight ? image.height() : 0);
  detail::for_row_bands(context, image.width(), image.height(), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      auto* to = reinterpret_cast<Pixel*>(out.row(y));
      if (image.channels() == 3) {
        detail::row_to_rgba(image.row(y), 3, to, image.width());  // opaque: nothing to premultiply
      } else if (straight) {
        translucent_rows[y] = copy_premultiplied(reinterpret_cast<const Pixel*>(image.row(y)), to, image.width());
      } else if (!in_place) {
        std::memcpy(static_cast<void*>(to), image.row(y), image.row_bytes());
      }
    }
  });
  blur_and_restore(context, out, options, translucent_rows);
}

}  // namespace

Image stack_blur(rs::Context& context, const Image& image, const BlurOptions& options) {
  require_whole_pixels(image, "blur");
  return stack_blur(context, ConstImageView(image), options);
}

Image stack_blur(rs::Context& context, ConstImageView image, const BlurOptions& options) {
  check_radius(options);
  Image result = detail::output_like(image.width(), image.height());
  if (result.pixel_count() == 0) return result;
  detail::require_addressable(result, "blur");
  blur_packed(context, image, result, options);
  return result;
}

void stack_blur(rs::Context& context, ConstImageView image, const BlurOptions& options, ImageView out) {
  check_radius(options);
  detail::require_out_size(out, image.width(), image.height(), "blur");
  if (image.width() == 0 || image.height() == 0) return;
  detail::require_addressable(image.width(), image.height(), "blur");
  // The library blurs packed rows where they lie: an `out` of another layout, or one that meets the
  // source other than pixel for pixel, is written from a result of its own.
  if (!out.packed_rgba() || !detail::adoptable(out) ||
      (overlap(out, image) && !(detail::same_pixels(out, image)))) {
    detail::store(context, stack_blur(context, image, options), out);
    return;
  }
  blur_packed(context, image, out, options);
}

Image stack_blur(rs::Context& context, Image&& image, const BlurOptions& options) {
  require_whole_pixels(image, "blur");  // before the move: a refused image stays the caller's
  check_radius(options);
  Image result = std::move(image);
  if (result.pixel_count() == 0) return result;
  detail::require_addressable(result, "blur");
  // No copy: the pixels are blurred where they are. Straight alpha is premultiplied in place where a
  // group of pixels is not opaque; an opaque image is only read once to find that out.
  blur_packed(context, result, result, options);
  return result;
}

}  // namespace rsimage
