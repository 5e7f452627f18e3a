// Helpers of the host tests: random images, a scratch folder, and decoding JPEG streams with libjpeg-turbo
// (a decoder we did not write) to check what the encoder produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rsimage/files/metadata.h"
#include "rsimage/files/row_source.h"
#include "rsimage/jpeg/encode.h"
#include "rsimage/image.h"
#include "support/test_support.h"

namespace host_test {

// An image of random pixels; alpha 255 everywhere when `opaque`.
rsimage::Image random_image(uint32_t width, uint32_t height, uint64_t seed, bool opaque = false);

// A smooth picture (gradients and a soft disc) that JPEG reproduces closely.
rsimage::Image smooth_image(uint32_t width, uint32_t height);

// The rows of an image in memory handed out through read_row only, as a file's rows are, so that an
// operation cannot use them in place.
class StreamedRows : public rsimage::RowSource {
 public:
  explicit StreamedRows(const rsimage::Image& image) : rows_(image) {}
  uint32_t width() const override { return rows_.width(); }
  uint32_t height() const override { return rows_.height(); }
  void read_row(std::span<rsimage::Pixel> row) override { rows_.read_row(row); }

 private:
  rsimage::ImageRowSource rows_;
};

// The stream that encode_jpeg writes for `image` read row by row (StreamedRows) on a fresh context.
std::vector<std::byte> encode_streamed(const rsimage::Image& image, const rsimage::EncodeOptions& options);

// A fresh empty folder under the system's temporary folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes);
std::vector<std::byte> read_file(const std::filesystem::path& path);

// Decodes a JPEG stream with libjpeg-turbo into RGBA (alpha 255); fails the test on any decoder error or
// warning.
rsimage::Image decode_jpeg(const std::vector<std::byte>& stream);

// The metadata of a JPEG stream as libjpeg-turbo reads it: the body of the first APP1 "Exif\0\0" segment
// and of the first APP1 XMP segment after their identifiers, and the profile that jpeg_read_icc_profile
// joins from the APP2 chunks. Fails the test on any decoder error.
rsimage::Metadata libjpeg_metadata(const std::vector<std::byte>& stream);

// A TIFF structure as an EXIF block holds it, whose first directory holds `before` (0 to 2) entries
// ahead of the orientation entry and `after` (0 to 2) behind it, in ascending order of their tags as TIFF
// keeps them, then the (absent) next directory's offset; in little-endian ("II") or big-endian ("MM")
// byte order.
std::vector<std::byte> exif_with_orientation(bool little, int orientation, int before = 1, int after = 1);

// A call that a typed class or an operation must refuse, with a part of the message it must give.
struct Refusal {
  const char* what;
  std::function<void()> call;
  const char* message;
};
void expect_refused(const std::vector<Refusal>& cases);

// Largest difference of any colour component between two images of one size.
int max_difference(const rsimage::Image& a, const rsimage::Image& b);

}  // namespace host_test
