// Implements image_transfer.h: a host image adopted as a 2-D allocation after the size checks, and the
// row bands of about 256 KiB in which the host's own per-pixel work is spread over the pool.
#include "operations/image_transfer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

// Lets the operations hand host pixels to the libraries without copying where the layout allows,
// and converts them where it does not. Callers test a view with adoptable(); one that passes goes
// to adopt(), one that fails is copied by to_image(), and a result that cannot be written in place
// is made in a separate image and copied out by store(). Both copies work in bands of rows on the
// context's pool, so each band must touch only its own rows.
constexpr size_t kBandPixels = size_t{1} << 16;  // 256 KiB

}  // namespace

void require_addressable(const Image& image, std::string_view operation) {
  require_addressable(image.width, image.height, operation);
}

void require_addressable(uint32_t width, uint32_t height, std::string_view operation) {
  // Widening to 64 bits first matters: 65536 x 65536 would wrap to 0 in 32 bits and pass.
  if (uint64_t{width} * height * 4 > (uint64_t{1} << 32))
    throw Error(std::string(operation) + ": an image of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels is 4 GiB or more, beyond what the libraries address");
}

rs::Allocation adopt(Image& image, std::string_view operation) {
  require_whole_pixels(image, operation);
  require_addressable(image, operation);
  try {
    return rs::Allocation::adopt_2d(image.pixels.data(), 4, image.width, image.height, 0);
  } catch (const rs::Error& error) {
    throw Error(std::string(operation) + ": " + error.what());
  }
}

rs::Allocation adopt(const Image& image, std::string_view operation) {
  // The const is dropped only to share the overload above, so the allocation must be bound as an
  // input and not written through.
  return adopt(const_cast<Image&>(image), operation);
}

Image output_like(const Image& image) { return Image::uninitialised(image.width, image.height); }
// The pixels start out indeterminate, so the caller has to write every one before any is read.
Image output_like(uint32_t width, uint32_t height) { return Image::uninitialised(width, height); }

void for_row_bands(const rs::Context& context, const Image& image,
                   const std::function<void(uint32_t begin, uint32_t end)>& work) {
  if (image.height == 0) return;
  // At width 1000 a band is 65536 / 1000 = 65 rows, so height 1000 gives 16 bands, the last
  // covering rows 975 to 999. A row wider than 65536 pixels would give 0, which the clamp raises
  // to 1.
  const uint32_t rows = static_cast<uint32_t>(std::clamp<size_t>(kBandPixels / std::max(image.width, 1u), 1, image.height));
  const size_t bands = (size_t{image.height} + rows - 1) / rows;
  context.parallel(bands, [&](size_t band) {
    const uint32_t begin = static_cast<uint32_t>(band * rows);
    work(begin, std::min(image.height, begin + rows));
  });
}

}  // namespace rsimage::detail

namespace rsimage::detail {

void for_row_bands(const rs::Context& context, uint32_t width, uint32_t height,
                   const std::function<void(uint32_t begin, uint32_t end)>& work) {
  if (height == 0) return;
  // The early return keeps the clamp's upper bound at 1 or more, and max() avoids dividing by a
  // zero width.
  const uint32_t rows = static_cast<uint32_t>(std::clamp<size_t>(kBandPixels / std::max(width, 1u), 1, height));
  const size_t bands = (size_t{height} + rows - 1) / rows;
  context.parallel(bands, [&](size_t band) {
    const uint32_t begin = static_cast<uint32_t>(band * rows);
    work(begin, std::min(height, begin + rows));
  });
}

bool adoptable(ConstImageView view) {
  if (view.channels() != 4 || view.stride() % 4 != 0) return false;
  if (view.width() == 0 || view.height() == 0) return true;
  // Counts up to the end of the last row's pixels, leaving out padding after it: 10 rows of 400
  // bytes at stride 512 span 9 * 512 + 400 = 5008.
  const uint64_t last = uint64_t{view.height() - 1} * view.stride() + view.row_bytes();
  // The stride limit keeps the cast to uint32_t in adopt() lossless.
  return view.stride() <= UINT32_MAX && last <= (uint64_t{1} << 32);
}

rs::Allocation adopt(ConstImageView view, std::string_view operation) {
  // A logic_error, unlike the Error thrown for bad input, marks a caller that skipped the
  // adoptable() test.
  if (!adoptable(view)) throw std::logic_error("adopt: the view must be converted first");
  try {
    return rs::Allocation::adopt_2d(const_cast<uint8_t*>(view.data()), 4, view.width(), view.height(),
                                    static_cast<uint32_t>(view.stride()));
  } catch (const rs::Error& error) {
    throw Error(std::string(operation) + ": " + error.what());
  }
}

rs::Allocation adopt(ImageView view, std::string_view operation) { return adopt(ConstImageView(view), operation); }

void row_to_rgba(const uint8_t* from, uint32_t channels, Pixel* to, uint32_t width) {
  if (channels == 4) {
    std::memcpy(static_cast<void*>(to), from, size_t{width} * 4);
    return;
  }
  // Any channel count but 4 is read as three bytes per pixel, with alpha set to opaque.
  for (uint32_t x = 0; x < width; ++x, from += 3) to[x] = {from[0], from[1], from[2], 255};
}

void row_from_rgba(const Pixel* from, uint8_t* to, uint32_t channels, uint32_t width) {
  if (channels == 4) {
    std::memcpy(to, static_cast<const void*>(from), size_t{width} * 4);
    return;
  }
  // Alpha is dropped here, and bytes past the last pixel of the row stay untouched.
  for (uint32_t x = 0; x < width; ++x, to += 3) {
    to[0] = from[x].r;
    to[1] = from[x].g;
    to[2] = from[x].b;
  }
}

Image to_image(const rs::Context& context, ConstImageView view) {
  Image image = Image::uninitialised(view.width(), view.height());  // every row is converted into it
  for_row_bands(context, view.width(), view.height(), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) row_to_rgba(view.row(y), view.channels(), image.row(y).data(), view.width());
  });
  return image;
}

void store(const rs::Context& context, const Image& image, ImageView out) {
  // The bands follow the size of `out`, so `image` must have at least as many rows and columns.
  for_row_bands(context, out.width(), out.height(), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) row_from_rgba(image.row(y).data(), out.row(y), out.channels(), out.width());
  });
}

void require_out_size(ConstImageView out, uint32_t width, uint32_t height, std::string_view operation) {
  if (out.width() != width || out.height() != height)
    throw Error(std::string(operation) + ": the output view is " + std::to_string(out.width()) + " x " +
                std::to_string(out.height()) + " pixels; the result is " + std::to_string(width) + " x " +
                std::to_string(height));
}

// Callers use this to allow writing over a source in place; views that share an address but differ
// in stride do not match, since their later rows lie elsewhere.
bool same_pixels(ConstImageView a, ConstImageView b) {
  return a.data() == b.data() && a.width() == b.width() && a.height() == b.height() && a.stride() == b.stride() &&
         a.channels() == b.channels();
}

}  // namespace rsimage::detail
