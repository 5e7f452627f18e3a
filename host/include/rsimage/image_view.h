// Core type of the host API, shared by every layer (the application API and the library classes).
//
// Views of pixels that lie in memory the caller owns (a numpy array, an OpenCV Mat, a decoder's buffer):
// a pointer, a width and height, the distance from one row to the next in bytes, and 3 (R, G, B) or 4
// (R, G, B, A) bytes a pixel. Every operation takes a view where it takes an image (an Image converts to
// one without a copy), and the operations that make a new image have a form that writes into a view.
//
// Layout and copies: a view of 4 channels whose stride is a multiple of 4 is handed to the libraries as it
// lies. Any other view (3 channels, a stride that is not a multiple of 4, and for the blur, whose library
// reads rows packed, a stride other than width * 4) is converted once, spread over the context's pool.
// A 3-channel source reads as alpha 255; a 3-channel result gets the colours and drops the alpha.
// An operation writes a view's pixels only: the bytes after a row's last pixel, and all memory outside
// its rows, are never written.
//
// A view does not own its memory: the caller keeps it alive, and unchanged by anyone else, while an
// operation runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rsimage {

struct Image;

class ConstImageView {
 public:
  ConstImageView() = default;
  // `stride` is the bytes from one row's first pixel to the next row's, at least width * channels; 0
  // means rows packed tightly. Throws rsimage::Error for channels other than 3 or 4, a stride too short
  // for a row, a view whose last byte lies beyond the address space, and a null pointer with pixels.
  ConstImageView(const void* data, uint32_t width, uint32_t height, size_t stride = 0, uint32_t channels = 4);
  // The whole image, without a copy (it must outlive the view). Throws rsimage::Error when its pixels
  // are not width x height of them (require_whole_pixels).
  ConstImageView(const Image& image);  // NOLINT: converts implicitly, so that every call with an Image works

  const uint8_t* data() const { return data_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t stride() const { return stride_; }
  uint32_t channels() const { return channels_; }
  size_t row_bytes() const { return size_t{width_} * channels_; }  // the bytes of a row's pixels
  const uint8_t* row(uint32_t y) const { return data_ + y * stride_; }
  // The rectangle of `width` x `height` pixels from (x, y), in the same memory. Throws rsimage::Error
  // when it does not lie inside this view.
  ConstImageView sub(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;

  // 4 channels, rows packed tightly: the layout of an Image.
  bool packed_rgba() const { return channels_ == 4 && stride_ == row_bytes(); }
  // The first and one past the last byte that the view's pixels occupy (equal for an empty view).
  const uint8_t* begin_byte() const;
  const uint8_t* end_byte() const;

 private:
  const uint8_t* data_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  size_t stride_ = 0;
  uint32_t channels_ = 4;
};

// A view whose pixels an operation may write: the `out` of the operations that write into the caller's
// memory.
class ImageView {
 public:
  ImageView() = default;
  // As ConstImageView's.
  ImageView(void* data, uint32_t width, uint32_t height, size_t stride = 0, uint32_t channels = 4);
  ImageView(Image& image);  // NOLINT: converts implicitly, as ConstImageView's does

  operator ConstImageView() const { return view_; }  // NOLINT
  uint8_t* data() const { return const_cast<uint8_t*>(view_.data()); }
  uint32_t width() const { return view_.width(); }
  uint32_t height() const { return view_.height(); }
  size_t stride() const { return view_.stride(); }
  uint32_t channels() const { return view_.channels(); }
  size_t row_bytes() const { return view_.row_bytes(); }
  uint8_t* row(uint32_t y) const { return const_cast<uint8_t*>(view_.row(y)); }
  ImageView sub(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  bool packed_rgba() const { return view_.packed_rgba(); }

 private:
  explicit ImageView(ConstImageView view) : view_(view) {}
  ConstImageView view_;
};

// Whether the byte ranges of two views meet (from each one's first pixel to its last): where they do,
// an operation that reads one and writes the other works through a result of its own first.
bool overlap(const ConstImageView& a, const ConstImageView& b);

}  // namespace rsimage
