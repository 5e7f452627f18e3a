// Implements the write_image() forms of rsimage/files/image_io.h. write_to() is the one place where the
// format chooses the writer; a path is written through OutputFile, so that a failed write leaves the
// target as it was.
#include <optional>
#include <string>

#include "files/formats.h"
#include "rs/runtime.h"
#include "rsimage/error.h"
#include "rsimage/files/image_io.h"
#include "rsimage/files/output_file.h"
#include "rsimage/files/png_write.h"
#include "rsimage/jpeg/encode.h"
#include "rsimage/printable.h"

namespace rsimage {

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
void require_some_pixels(ConstImageView image, ImageFormat format, const std::string& name) {
  if (format == ImageFormat::heif) throw Error(name + ": HEIC and AVIF are read only");
  if (image.width() == 0 || image.height() == 0)
    throw Error(name + ": a " + format_name(format) + " image needs at least one pixel");
  if (format == ImageFormat::webp && (image.width() > kMaxWebpSide || image.height() > kMaxWebpSide))
    throw Error(name + ": " + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                " pixels is too large for WebP (at most " + std::to_string(kMaxWebpSide) + " on a side)");
}

EncodeOptions jpeg_settings(const WriteOptions& options, const Metadata& metadata) {
  EncodeOptions encode;
  encode.quality = options.quality;
  encode.stripe_rows = options.stripe_rows;
  encode.comment = options.comment;
  encode.progress = options.progress;
  encode.restart_rows = options.restart_rows;
  encode.optimize = options.optimize;
  encode.progressive = options.progressive;
  encode.metadata = metadata;
  return encode;
}

// The image to write in the format's writer: `whole` when the caller gave an Image, else the view's
// pixels as one (the PNG and Netpbm writers take an Image).
struct Pixels {
  const Image* whole;
  ConstImageView view;

  template <typename Write>
  void as_image(Write&& write) const {
    if (whole) return write(*whole);
    Image copy = Image::uninitialised(view.width(), view.height());  // every row is copied into it
    ViewRowSource rows(view);
    for (uint32_t y = 0; y < copy.height; ++y) rows.read_row(copy.row(y));
    write(copy);
  }
};

// Writes the pixels in `format`; `name` is the destination in messages.
void write_to(ByteSink& sink, const Pixels& pixels, ImageFormat format, const WriteOptions& options,
              const std::string& name) {
  static const Metadata kNone;
  const Metadata& metadata = options.strip ? kNone : options.metadata;
  require_some_pixels(pixels.view, format, name);
  switch (format) {
    case ImageFormat::jpeg: {
      std::optional<rs::Context> own;
      rs::Context& context = options.context ? *options.context : own.emplace();
      encode_jpeg(context, pixels.view, sink, jpeg_settings(options, metadata));
      return;
    }
    case ImageFormat::png: {
      PngWriteOptions png;
      png.compression = options.png_compression;
      png.context = options.context;
      png.like = options.like;
      pixels.as_image([&](const Image& image) { detail::write_png(sink, image, name, metadata, options.progress, png); });
      return;
    }
    case ImageFormat::webp:
      pixels.as_image([&](const Image& image) {
        write_webp(sink, image, {options.quality, options.webp_lossless}, metadata, options.progress, name.c_str());
      });
      return;
    case ImageFormat::tiff:
      pixels.as_image([&](const Image& image) {
        write_tiff(sink, image, options.tiff_compression, metadata, options.progress, name.c_str());
      });
      return;
    case ImageFormat::heif: return;  // refused above
    case ImageFormat::ppm: pixels.as_image([&](const Image& image) { detail::write_ppm(sink, image); }); break;
    case ImageFormat::pam: pixels.as_image([&](const Image& image) { detail::write_pam(sink, image); }); break;
  }
  // PPM and PAM rows are only copied out, too fast to report one by one.
  if (options.progress) options.progress(pixels.view.height(), pixels.view.height());
}

uint64_t write_path(const std::filesystem::path& path, const Pixels& pixels, const WriteOptions& options) {
  const ImageFormat format = chosen_format(path, options);
  const std::string name = printable(path.string());
  // Refused before the file is made, so that a refused image leaves no file behind (not even a device
  // written directly).
  require_some_pixels(pixels.view, format, name);
  OutputFile file(path.string());
  write_to(file, pixels, format, options, name);
  file.commit();
  return file.size();
}

WriteOptions with(ImageFormat format, const Metadata& metadata, const Progress& progress = {}) {
  WriteOptions options;
  options.format = format;
  options.metadata = metadata;
  options.progress = progress;
  return options;
}

}  // namespace

ImageFormat chosen_format(const std::filesystem::path& path, const WriteOptions& options) {
  if (options.format) return *options.format;
  if (const std::optional<ImageFormat> named = format_from_extension(path)) return *named;
  throw Error(printable(path.string()) +
              ": cannot tell from the name which format to write; end it in .png, .jpg, .jpeg, .ppm, .pam, .webp, "
              ".tif or .tiff, or set WriteOptions::format");
}

uint64_t write_image(const std::filesystem::path& path, ConstImageView image, const WriteOptions& options) {
  return write_path(path, {nullptr, image}, options);
}

uint64_t write_image(const std::filesystem::path& path, const Photo& photo, const WriteOptions& options) {
  require_whole_pixels(photo.image, "write_image");
  WriteOptions own = options;
  own.metadata = photo.metadata;
  return write_path(path, {&photo.image, photo.image}, own);
}

void write_image(ByteSink& sink, ConstImageView image, const WriteOptions& options) {
  if (!options.format) throw Error("write_image: a sink has no name to tell the format by; set WriteOptions::format");
  write_to(sink, {nullptr, image}, *options.format, options,
           std::string(format_name(*options.format)) + " output");
}

uint64_t write_image(const std::filesystem::path& path, const Image& image, const WriteOptions& options) {
  require_whole_pixels(image, "write_image");
  return write_path(path, {&image, image}, options);
}

void write_image(ByteSink& sink, const Image& image, const WriteOptions& options) {
  require_whole_pixels(image, "write_image");
  if (!options.format) throw Error("write_image: a sink has no name to tell the format by; set WriteOptions::format");
  write_to(sink, {&image, image}, *options.format, options, std::string(format_name(*options.format)) + " output");
}

void write_image(ByteSink& sink, const Image& image, ImageFormat format) {
  write_image(sink, image, format, Metadata{});
}

void write_image(ByteSink& sink, const Image& image, ImageFormat format, const Metadata& metadata,
                 const Progress& progress) {
  require_whole_pixels(image, "write_image");
  write_to(sink, {&image, image}, format, with(format, metadata, progress),
           std::string(format_name(format)) + " output");
}

void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format) {
  write_image(path, image, format, Metadata{});
}

void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format, const Metadata& metadata) {
  require_whole_pixels(image, "write_image");
  write_path(path, {&image, image}, with(format, metadata));
}

}  // namespace rsimage
