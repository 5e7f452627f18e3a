// Implements rsimage/files/image_io.h: the file's first bytes choose the reader (PNG, JPEG, PPM or PAM,
// WebP, TIFF, HEIF), the claimed size is checked against the limits before any row is read, and a whole
// image's first rows go into a small block until they show that the data is there for the size claimed.
#include "rsimage/files/image_io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "files/formats.h"
#include "rsimage/files/format_options.h"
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

const char* format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "PNG";
    case ImageFormat::ppm: return "PPM";
    case ImageFormat::pam: return "PAM";
    case ImageFormat::webp: return "WebP";
    case ImageFormat::tiff: return "TIFF";
    case ImageFormat::heif: return "HEIF";
    case ImageFormat::jpeg: break;
  }
  return "JPEG";
}

// None of the formats holds an image without pixels (their readers, ours too, refuse a side of 0), so
// such an image is refused rather than written as a file that cannot be read.
void require_some_pixels(const Image& image, ImageFormat format, const std::string& name) {
  if (image.pixel_count() == 0)
    throw Error(name + ": a " + format_name(format) + " image needs at least one pixel");
}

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
  // block of kFirstRowsBytes, and the claimed size is allocated only once they have all arrived.
  constexpr uint64_t kFirstRowsBytes = uint64_t{16} << 20;
  const uint64_t row_bytes = uint64_t{width} * sizeof(Pixel);
  const uint32_t first = static_cast<uint32_t>(std::clamp<uint64_t>(kFirstRowsBytes / row_bytes, 1, height));
  Image head;
  if (first < height) {
    head = Image::uninitialised(width, first);  // every row is read into it
    for (uint32_t y = 0; y < first; ++y) read_reported(*rows, head.row(y), y, options.progress);
  }
  Image image = Image::uninitialised(width, height);  // every row is read or copied into it
  std::copy(head.pixels.begin(), head.pixels.end(), image.pixels.begin());
  for (uint32_t y = head.height; y < height; ++y) read_reported(*rows, image.row(y), y, options.progress);
  metadata = rows->metadata();  // complete now that every row is read
  if (options.form) *options.form = rows->stored_form();
  return image;
}

Image read_image(const std::filesystem::path& path) { return read_image(path, {}); }

void write_image(ByteSink& sink, const Image& image, ImageFormat format) {
  write_image(sink, image, format, Metadata{});
}

void write_image(ByteSink& sink, const Image& image, ImageFormat format, const Metadata& metadata,
                 const Progress& progress) {
  write_image(sink, image, format, metadata, progress, StoredForm{});
}

void write_image(ByteSink& sink, const Image& image, ImageFormat format, const Metadata& metadata,
                 const Progress& progress, const StoredForm& like) {
  require_whole_pixels(image, "write_image");
  if (format != ImageFormat::jpeg) require_some_pixels(image, format, std::string(format_name(format)) + " output");
  switch (format) {
    case ImageFormat::png: {
      PngWriteOptions options;
      options.like = like;
      detail::write_png(sink, image, "PNG output", metadata, progress, options);
      return;
    }
    case ImageFormat::ppm: detail::write_ppm(sink, image); break;
    case ImageFormat::pam: detail::write_pam(sink, image); break;
    case ImageFormat::webp: write_webp(sink, image, WebpOptions{}, metadata, progress); return;
    case ImageFormat::tiff: write_tiff(sink, image, TiffCompression::deflate, metadata, progress); return;
    case ImageFormat::heif: throw Error("write_image: HEIC and AVIF are read only");
    case ImageFormat::jpeg: throw Error("write_image: JPEG is written by encode_jpeg");
  }
  // PPM and PAM rows are only copied out, too fast to report one by one.
  if (progress) progress(image.height, image.height);
}

void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format) {
  write_image(path, image, format, Metadata{});
}

void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format, const Metadata& metadata) {
  // Every refusal comes before the file is made, so that a refused image leaves no file behind.
  require_whole_pixels(image, "write_image");
  if (format == ImageFormat::jpeg) throw Error(printable(path.string()) + ": JPEG is written by encode_jpeg");
  if (format == ImageFormat::heif) throw Error(printable(path.string()) + ": HEIC and AVIF are read only");
  if (format == ImageFormat::webp && (image.width > kMaxWebpSide || image.height > kMaxWebpSide))
    throw Error(printable(path.string()) + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is too large for WebP (at most " + std::to_string(kMaxWebpSide) + " on a side)");
  require_some_pixels(image, format, printable(path.string()));
  FileSink sink(path);
  if (format == ImageFormat::png)
    detail::write_png(sink, image, sink.name(), metadata);
  else
    write_image(sink, image, format, metadata);
  sink.finish();
}

}  // namespace rsimage
