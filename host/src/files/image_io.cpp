// Implements rsimage/files/image_io.h: the file's first bytes choose the reader (PNG, JPEG, PPM or PAM,
// WebP, TIFF, HEIF), the claimed size is checked against the limits before any row is read, and a whole
// image's first rows go into a small block until they show that the data is there for the size claimed.
#include "rsimage/files/image_io.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <span>

#include "files/formats.h"
#include "rsimage/files/orient.h"
#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {

namespace detail {

void check_decoded_size(const std::string& name, uint64_t width, uint64_t height) {
  const uint64_t bytes = width * height * 4;
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  const uint64_t memory = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : UINT64_MAX;
  if (bytes > memory)
    throw Error(name + ": the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                std::to_string(bytes >> 20) + " MiB decoded), more than this machine's memory");
}

void ClaimCheck::operator()(const std::string& name, uint64_t width, uint64_t height) const {
  if (whole) check_decoded_size(name, width, height);
  if (width * height > options.max_pixels)
    throw Error(name + ": the image claims " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than the limit of " + std::to_string(options.max_pixels) + " (" + options.limit_name +
                ")");
}

namespace {

std::unique_ptr<RowSource> open_rows(const std::filesystem::path& path, const ClaimCheck& check) {
  auto file = std::make_unique<InputFile>(path);
  const std::span<const uint8_t> start = file->peek(12);
  static constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (start.empty()) throw Error(file->name() + ": the file is empty, not an image");
  if (start.size() >= 8 && std::memcmp(start.data(), png_signature, 8) == 0) return open_png_rows(std::move(file), check);
  if (start.size() >= 3 && start[0] == 0xff && start[1] == 0xd8 && start[2] == 0xff)
    return open_jpeg_rows(std::move(file), check);
  if (start.size() >= 3 && start[0] == 'P' && (start[1] == '6' || start[1] == '7') && std::isspace(start[2]))
    return open_netpbm_rows(std::move(file), check);
  if (start.size() >= 12 && std::memcmp(start.data(), "RIFF", 4) == 0 && std::memcmp(start.data() + 8, "WEBP", 4) == 0)
    return open_webp_rows(std::move(file), check);
  // Classic TIFF, or BigTIFF (43 in place of 42), in either byte order.
  if (start.size() >= 4 && (std::memcmp(start.data(), "II*\0", 4) == 0 || std::memcmp(start.data(), "MM\0*", 4) == 0 ||
                            std::memcmp(start.data(), "II+\0", 4) == 0 || std::memcmp(start.data(), "MM\0+", 4) == 0))
    return open_tiff_rows(std::move(file), check);
  if (is_heif_brand(start)) return open_heif_rows(std::move(file), check);
  throw Error(file->name() + ": not an image of a known format (PNG, JPEG, binary PPM or PAM, WebP, TIFF, HEIC or AVIF)");
}

}  // namespace

}  // namespace detail

namespace {

// Memory for the first rows of an image being read, mapped for them alone and unmapped when done, so that
// its pages go back to the system at once: from the C library's heap, a block freed below its trim
// threshold stays resident beside the image that follows.
class HeadRows {
 public:
  explicit HeadRows(size_t pixels) : bytes_(pixels * sizeof(Pixel)) {
    if (bytes_ == 0) return;
    void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    pixels_ = static_cast<Pixel*>(memory);
  }
  HeadRows(const HeadRows&) = delete;
  HeadRows& operator=(const HeadRows&) = delete;
  ~HeadRows() { release(); }

  std::span<Pixel> pixels() { return {pixels_, bytes_ / sizeof(Pixel)}; }
  void release() {
    if (pixels_) munmap(pixels_, bytes_);
    pixels_ = nullptr;
    bytes_ = 0;
  }

 private:
  size_t bytes_;
  Pixel* pixels_ = nullptr;
};

// Reads row `y` and reports it done.
void read_reported(RowSource& rows, std::span<Pixel> row, uint32_t y, const Progress& progress) {
  rows.read_row(row);
  if (progress) progress(uint64_t{y} + 1, rows.height());
}

}  // namespace

std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return ImageFormat::png;
  if (extension == ".jpg" || extension == ".jpeg") return ImageFormat::jpeg;
  if (extension == ".ppm") return ImageFormat::ppm;
  if (extension == ".pam") return ImageFormat::pam;
  if (extension == ".webp") return ImageFormat::webp;
  if (extension == ".tif" || extension == ".tiff") return ImageFormat::tiff;
  if (extension == ".heic" || extension == ".heif" || extension == ".avif") return ImageFormat::heif;
  return std::nullopt;
}

std::unique_ptr<RowSource> open_image_rows(const std::filesystem::path& path, const ReadOptions& options) {
  return detail::open_rows(path, detail::ClaimCheck{options});
}

std::unique_ptr<RowSource> open_image_rows(const std::filesystem::path& path) { return open_image_rows(path, {}); }

Image read_image(const std::filesystem::path& path, const ReadOptions& options) {
  Metadata ignored;
  return read_image(path, options, ignored);
}

Image read_image(const std::filesystem::path& path, const ReadOptions& options, Metadata& metadata) {
  const std::unique_ptr<RowSource> rows = detail::open_rows(path, detail::ClaimCheck{options, true});
  const uint32_t width = rows->width(), height = rows->height();
  // A header can claim far more rows than its data holds, and memory for them, although untouched, is
  // still reserved (and shadowed, under a sanitizer). So a large image's first rows are read into a
  // block of kFirstRowsBytes, and the claimed size is allocated only once they have all arrived. The
  // block is given back to the system as soon as its rows are copied (an image's memory would be kept for
  // the next image, on top of the one read here).
  constexpr uint64_t kFirstRowsBytes = uint64_t{16} << 20;
  const uint64_t row_bytes = uint64_t{width} * sizeof(Pixel);
  const uint32_t first = static_cast<uint32_t>(std::clamp<uint64_t>(kFirstRowsBytes / row_bytes, 1, height));
  const uint32_t head_rows = first < height ? first : 0;
  HeadRows head(size_t{head_rows} * width);
  for (uint32_t y = 0; y < head_rows; ++y)
    read_reported(*rows, head.pixels().subspan(size_t{y} * width, width), y, options.progress);
  Image image = Image::uninitialised(width, height);  // every row is read or copied into it
  std::copy(head.pixels().begin(), head.pixels().end(), image.pixels.begin());
  head.release();
  for (uint32_t y = head_rows; y < height; ++y) read_reported(*rows, image.row(y), y, options.progress);
  metadata = rows->metadata();  // complete now that every row is read
  if (options.form) *options.form = rows->stored_form();
  return image;
}

Image read_image(const std::filesystem::path& path) { return read_image(path, {}); }

Photo read_photo(const std::filesystem::path& path, const ReadOptions& options) {
  Photo photo;
  photo.image = read_image(path, options, photo.metadata);
  if (options.auto_orient) apply_orientation(photo.image, photo.metadata);
  return photo;
}

}  // namespace rsimage
