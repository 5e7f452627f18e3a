#include "rsimage/blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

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

// A conversion as a table: entry a * 256 + c is the component c of a pixel with alpha a converted,
// filled by the conversion function itself, so the rounding is exactly the function's. A lookup replaces
// unpremultiply's three divisions by the alpha.
using AlphaTable = std::array<uint8_t, 256 * 256>;

AlphaTable table_of(Pixel (*convert)(Pixel)) {
  AlphaTable table;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c)
      table[a * 256 + c] = convert({static_cast<uint8_t>(c), 0, 0, static_cast<uint8_t>(a)}).r;
  return table;
}

const AlphaTable& premultiply_table() {
  static const AlphaTable table = table_of(premultiply);
  return table;
}
const AlphaTable& unpremultiply_table() {
  static const AlphaTable table = table_of(unpremultiply);
  return table;
}

Pixel converted(Pixel p, const AlphaTable& table) {
  const uint8_t* row = table.data() + p.a * 256;
  return {row[p.r], row[p.g], row[p.b], p.a};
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

// Copies a row, premultiplying what is not opaque; true when any pixel of it was not opaque.
bool copy_premultiplied(const Pixel* from, Pixel* to, size_t count, const AlphaTable& table) {
  bool translucent = false;
  for_groups(count, [&](size_t begin, size_t size) {
    if (opaque(from + begin, size)) {
      std::memcpy(to + begin, from + begin, size * sizeof(Pixel));
      return;
    }
    translucent = true;
    for (size_t i = begin; i < begin + size; ++i) to[i] = converted(from[i], table);
  });
  return translucent;
}

void unpremultiply_row(Pixel* pixels, size_t count, const AlphaTable& table) {
  for_groups(count, [&](size_t begin, size_t size) {
    if (opaque(pixels + begin, size)) return;
    for (size_t i = begin; i < begin + size; ++i) pixels[i] = converted(pixels[i], table);
  });
}

// A 1-D allocation holding the line indexes 0 .. count - 1, one per cell.
rs::Allocation line_indexes(uint32_t count) {
  rs::Allocation lines = rs::Allocation::create_1d(4, count);
  auto* values = reinterpret_cast<uint32_t*>(lines.data());
  std::iota(values, values + count, 0u);
  return lines;
}

void blur_in_place(rs::Context& context, Image& image, const BlurOptions& options) {
  const rs::Allocation pixels = detail::adopt(image, "blur");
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
}

}  // namespace

Image stack_blur(rs::Context& context, const Image& image, const BlurOptions& options) {
  if (options.radius > StackSmooth::kMaxRadius)
    throw Error("blur: radius " + std::to_string(options.radius) + " is out of range; it must be 0 to 254");
  if (image.pixel_count() == 0) return image;
  detail::require_addressable(image, "blur");

  // The library blurs in place and the source is the caller's, so the result starts as a copy of it: the
  // one pass over the pixels that the blur needs, which premultiplies straight alpha on the way.
  const bool straight = options.alpha == AlphaMode::straight;
  Image result = detail::output_like(image);
  std::vector<uint8_t> translucent_rows(straight ? image.height : 0);
  detail::for_row_bands(context, image, [&](uint32_t begin, uint32_t end) {
    if (!straight) {
      std::memcpy(result.row(begin).data(), image.row(begin).data(), size_t{end - begin} * image.width * sizeof(Pixel));
      return;
    }
    const AlphaTable& table = premultiply_table();
    for (uint32_t y = begin; y < end; ++y)
      translucent_rows[y] = copy_premultiplied(image.row(y).data(), result.row(y).data(), image.width, table);
  });

  blur_in_place(context, result, options);

  // The blur keeps every pixel's alpha, so only the rows that held a pixel that is not opaque need
  // converting back; an opaque image is done.
  if (std::find(translucent_rows.begin(), translucent_rows.end(), 1) != translucent_rows.end()) {
    detail::for_row_bands(context, result, [&](uint32_t begin, uint32_t end) {
      const AlphaTable& table = unpremultiply_table();
      for (uint32_t y = begin; y < end; ++y)
        if (translucent_rows[y]) unpremultiply_row(result.row(y).data(), result.width, table);
    });
  }
  return result;
}

}  // namespace rsimage
