// The rows of a numpy image for the JPEG encoder, which reads a stripe at a time: RGBA rows packed top to
// bottom are read in place, any other layout (RGB, strided views) is converted row by row as the encoder
// asks, so no whole copy of the image is ever made.
#pragma once

#include "arrays.h"
#include "rsimage/files/row_source.h"

namespace rsimage_python {

class ArrayRowSource : public rsimage::RowSource {
 public:
  explicit ArrayRowSource(const PixelArray& pixels) : pixels_(pixels) {}
  uint32_t width() const override { return pixels_.width; }
  uint32_t height() const override { return pixels_.height; }
  void read_row(std::span<rsimage::Pixel> row) override;
  const rsimage::Pixel* rows_in_memory() const override;

 private:
  const PixelArray& pixels_;
  uint32_t next_ = 0;
};

}  // namespace rsimage_python
