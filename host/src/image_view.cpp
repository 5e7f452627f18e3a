// Implements the views of rsimage/image_view.h: the checks that a view's rows lie in the address space,
// and its sub-rectangles.
#include "rsimage/image_view.h"

#include <string>

#include "rsimage/error.h"
#include "rsimage/image.h"

namespace rsimage {

namespace {

std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

ConstImageView::ConstImageView(const void* data, uint32_t width, uint32_t height, size_t stride, uint32_t channels)
    : data_(static_cast<const uint8_t*>(data)), width_(width), height_(height), channels_(channels) {
  if (channels != 3 && channels != 4)
    throw Error("image view: " + std::to_string(channels) + " channels; a view holds 3 (RGB) or 4 (RGBA)");
  const uint64_t row = uint64_t{width} * channels;
  // A stride of 0 means rows packed without gaps: 100 RGB pixels give 300 bytes.
  stride_ = stride == 0 ? static_cast<size_t>(row) : stride;
  if (stride_ < row)
    throw Error("image view: a stride of " + std::to_string(stride) + " bytes is shorter than a row of " +
                std::to_string(width) + " pixels (" + std::to_string(row) + " bytes)");
  // An empty view may have null data; its channels and stride are still checked above.
  if (width == 0 || height == 0) return;
  if (!data) throw Error("image view: no memory for " + size_text(width, height) + " pixels");
  // The last byte must be addressable: (height - 1) * stride + row past the start, without wrapping.
  const auto start = reinterpret_cast<uintptr_t>(data);
  // The last row counts only its pixels, not its padding: 100 x 50 RGB with a stride of 320 spans
  // 49 * 320 + 300 = 15980 bytes.
  uintptr_t span = 0;
  if (__builtin_mul_overflow(static_cast<uintptr_t>(height - 1), static_cast<uintptr_t>(stride_), &span) ||
      __builtin_add_overflow(span, static_cast<uintptr_t>(row), &span) ||
      row > UINTPTR_MAX || __builtin_add_overflow(start, span, &span))
    throw Error("image view: " + size_text(width, height) + " pixels with a stride of " + std::to_string(stride_) +
                " bytes reach beyond the address space");
}

ConstImageView::ConstImageView(const Image& image) {
  require_whole_pixels(image, "image view");
  *this = ConstImageView(image.pixels.data(), image.width, image.height, 0, 4);
}

ConstImageView ConstImageView::sub(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  // Summed in 64 bits, so that x = 4294967295 with a width of 1 is refused instead of wrapping to
  // 0.
  if (uint64_t{x} + width > width_ || uint64_t{y} + height > height_)
    throw Error("image view: the rectangle of " + size_text(width, height) + " pixels at (" + std::to_string(x) +
                ", " + std::to_string(y) + ") does not lie inside a view of " + size_text(width_, height_));
  ConstImageView part = *this;
  // The part keeps the parent's stride, as its rows lie that far apart. With a stride of 320 and 3
  // channels, (10, 2) starts at byte 640 + 30 = 670. An empty part gets null.
  part.data_ = width && height ? data_ + y * stride_ + size_t{x} * channels_ : nullptr;
  part.width_ = width;
  part.height_ = height;
  return part;
}

const uint8_t* ConstImageView::begin_byte() const { return data_; }

const uint8_t* ConstImageView::end_byte() const {
  // Begin and end are then equal, which overlap() takes as empty; height_ - 1 would wrap for a
  // height of 0.
  if (width_ == 0 || height_ == 0) return data_;
  return data_ + (height_ - 1) * stride_ + row_bytes();
}

ImageView::ImageView(void* data, uint32_t width, uint32_t height, size_t stride, uint32_t channels)
    : view_(data, width, height, stride, channels) {}

ImageView::ImageView(Image& image) : view_(static_cast<const Image&>(image)) {}

ImageView ImageView::sub(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  return ImageView(view_.sub(x, y, width, height));
}

// Compares whole byte ranges, gaps between rows included, so views that share no pixel can still
// count as overlapping. The left and right halves of a 100 x 50 RGBA image span bytes 0 to 19800
// and 200 to 20000, which gives true. Ends are exclusive, so ranges that only touch do not
// overlap.
bool overlap(const ConstImageView& a, const ConstImageView& b) {
  if (a.begin_byte() == a.end_byte() || b.begin_byte() == b.end_byte()) return false;
  const auto a0 = reinterpret_cast<uintptr_t>(a.begin_byte()), a1 = reinterpret_cast<uintptr_t>(a.end_byte());
  const auto b0 = reinterpret_cast<uintptr_t>(b.begin_byte()), b1 = reinterpret_cast<uintptr_t>(b.end_byte());
  return a0 < b1 && b0 < a1;
}

}  // namespace rsimage
