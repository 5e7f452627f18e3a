// Application API: image files and their metadata.
//
// A source of image rows, read top to bottom, for operations that need only a stripe of the image at a
// time (encode_jpeg). open_image_rows() in image_io.h gives one over an image file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "rsimage/files/metadata.h"
#include "rsimage/files/stored_form.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"

namespace rsimage {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // Reads the next row into `row`, which holds at least width() pixels. Throws rsimage::Error when the span
  // is shorter, when the data ends early or is corrupt, or when all height() rows have been read.
  virtual void read_row(std::span<Pixel> row) = 0;
  // The rows not read yet, when they already lie in memory packed top to bottom (width() pixels each,
  // the next row first) and stay unchanged while an operation runs: a reader may then use them in place
  // instead of copying them out with read_row. nullptr (the default) when the rows must be read.
  virtual const Pixel* rows_in_memory() const { return nullptr; }
  // The image's metadata as far as it is known: a JPEG's and a PNG's from opening on (a PNG's chunks
  // after the image data are looked ahead for; on a stream only within its first MiB, the rest known
  // once every row has been read). None for PPM, PAM and rows in memory.
  virtual Metadata metadata() const { return {}; }
  // How the file stores its pixels, which writers can keep (image_io.h); 8-bit colour by default.
  virtual StoredForm stored_form() const { return {}; }

 protected:
  // What every read_row does first: refuses a span that cannot take a row, naming `source`.
  void require_row_room(std::span<const Pixel> row, std::string_view source) const;
};

// The rows of an image in memory (not copied: the image must outlive the source).
class ImageRowSource : public RowSource {
 public:
  // Throws rsimage::Error when the image's pixels are not width x height of them (require_whole_pixels).
  explicit ImageRowSource(const Image& image);
  uint32_t width() const override { return image_.width; }
  uint32_t height() const override { return image_.height; }
  void read_row(std::span<Pixel> row) override;
  const Pixel* rows_in_memory() const override;

 private:
  const Image& image_;
  uint32_t next_ = 0;
};

// The rows of a view of the caller's memory (not copied: the memory must outlive the source). Rows of 3
// channels read as alpha 255; a view packed as an Image is (rows_in_memory) read in place.
class ViewRowSource : public RowSource {
 public:
  explicit ViewRowSource(ConstImageView view) : view_(view) {}
  uint32_t width() const override { return view_.width(); }
  uint32_t height() const override { return view_.height(); }
  void read_row(std::span<Pixel> row) override;
  const Pixel* rows_in_memory() const override;

 private:
  ConstImageView view_;
  uint32_t next_ = 0;
};

}  // namespace rsimage
