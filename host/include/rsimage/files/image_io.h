// Application API: image files and their metadata.
//
// Image files: PNG (libpng), JPEG (read with libjpeg-turbo, written by encode_jpeg), binary PPM (P6) and
// PAM (P7), WebP (libwebp), TIFF (libtiff), and, read only, HEIF: HEIC and AVIF (libheif, with libde265
// and libaom or dav1d as Debian builds it). The name "-" is standard input or output.
//
// An application reads with read_photo(), which keeps the metadata with the pixels, and writes with
// write_image(path, photo or image, options): any format, JPEG included, chosen by the name's extension
// or WriteOptions::format, the metadata written where the format holds it, and the file put in place
// whole through OutputFile (output_file.h), never seen half-written. The other forms are the parts these
// are made of.
//
// Reading gives 8-bit RGBA whatever the file holds: gray, gray with alpha, palette (with its transparency),
// RGB and 16-bit samples are converted (16-bit and other maximum values scaled to 0..255 with rounding),
// and a missing alpha is 255. The format is recognised from the file's first bytes, not its name.
// Every failure (a missing or unreadable file, data that ends early or is corrupt, a file that is no image
// of these formats, an image too large to hold) throws rsimage::Error naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "rsimage/byte_sink.h"
#include "rsimage/files/format_options.h"
#include "rsimage/files/png_write.h"
#include "rsimage/files/row_source.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"
#include "rsimage/progress.h"

namespace rs {
class Context;
}

namespace rsimage {

// heif (HEIC or AVIF) is read only.
enum class ImageFormat { png, jpeg, ppm, pam, webp, tiff, heif };

// The format a file name's extension names (.png, .jpg, .jpeg, .ppm, .pam, .webp, .tif, .tiff, .heic, .heif,
// .avif; any letter case), if any.
std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path);

// The most pixels an image may claim by default: 2^30, a gigapixel (32768 x 32768, 4 GiB as RGBA). That
// is above the largest photographs and scans in common use, and an operation on a whole image of that
// size (a blur holds the source and the result) stays at 8 GiB, within a workstation's memory.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 30;

// What a reader accepts from a file's header. Every check is made from the header, before anything is
// allocated for the pixels, so that a small file claiming a vast image costs no more than its bytes.
struct ReadOptions {
  // The most pixels (width x height) an image may claim; a larger claim is refused with an Error.
  uint64_t max_pixels = kDefaultMaxPixels;
  // How the refusal names the limit, so that a caller can point at its own setting (the tool names its
  // option or environment variable).
  std::string limit_name = "ReadOptions::max_pixels";
  // Rows read of the image's rows, called by read_image as they arrive (open_image_rows leaves the
  // reading to its caller, and so the reporting).
  Progress progress;
  // When set, read_image fills it with how the file stored its pixels.
  StoredForm* form = nullptr;
  // read_photo: turn the pixels the way the EXIF orientation says they are shown, and set the tag to 1
  // (apply_orientation in orient.h), so that a writer that ignores the tag shows them upright. Off, the
  // pixels stay as stored and the tag as it was, which a viewer applies.
  bool auto_orient = false;
};

// An image with the metadata that travels with it: what read_photo gives and write_image writes.
struct Photo {
  Image image;
  Metadata metadata;
  friend bool operator==(const Photo&, const Photo&) = default;
};

// The whole image and its metadata (EXIF, XMP, ICC of a JPEG or PNG; none of PPM and PAM), turned upright
// when options.auto_orient says so. What an application reads with.
Photo read_photo(const std::filesystem::path& path, const ReadOptions& options = {});

// A row-by-row reader over an image file. Non-interlaced PNG, JPEG, PPM and PAM are decoded as the rows
// are read, so memory stays proportional to a row; an interlaced PNG is decoded whole on opening. Besides
// the pixel limit, a PPM or PAM in a regular file whose samples are shorter than its header claims, a
// PNG (from a file or a stream) whose image data is too short to inflate to its rows, and a JPEG of
// several scans too short to cover its blocks, are refused on opening; a PNG chunk that claims more bytes
// than the input holds is refused where the reader meets it, before anything is allocated for it.
std::unique_ptr<RowSource> open_image_rows(const std::filesystem::path& path, const ReadOptions& options);
std::unique_ptr<RowSource> open_image_rows(const std::filesystem::path& path);  // the default options

// The whole image's pixels, without the metadata (read_photo keeps it). Also refuses an image larger
// than this machine's memory before allocating it; a large image is allocated at its full size only once
// its first rows (16 MiB of them) have been read.
Image read_image(const std::filesystem::path& path, const ReadOptions& options);
Image read_image(const std::filesystem::path& path);  // the default options
// The whole image and its metadata (metadata.h), of a PNG all of it, the chunks after the image data too.
Image read_image(const std::filesystem::path& path, const ReadOptions& options, Metadata& metadata);

// Writes `image` as PNG (RGB when every pixel is opaque, RGBA otherwise), PPM (RGB: the alpha is dropped)
// or PAM (RGB_ALPHA), or JPEG with the default WriteOptions. An image without pixels, which none of the
// formats holds, is refused. Written to a path (through OutputFile), a refused image makes no file.
void write_image(ByteSink& sink, const Image& image, ImageFormat format);
void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format);
// The same with metadata: a PNG gets the profile as iCCP, the EXIF block as eXIf and the XMP packet as
// an iTXt chunk "XML:com.adobe.xmp" (a profile that does not describe RGB pixels is left out); PPM and
// PAM carry none. `progress`, when set, hears of the rows written of the image's rows. An XMP packet
// holding a NUL byte is left out of a PNG, as it could not be read back whole (png_holds_xmp).
void write_image(ByteSink& sink, const Image& image, ImageFormat format, const Metadata& metadata,
                 const Progress& progress = {});
void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format,
                 const Metadata& metadata);

// How write_image writes a file: the format, the metadata and, for JPEG, the encoder's settings (as
// EncodeOptions in rsimage/jpeg/encode.h).
struct WriteOptions {
  // Absent: the format the path's extension names (.png, .jpg, .jpeg, .ppm, .pam, .webp, .tif, .tiff); a
  // path that names none, or a sink, needs one. HEIC and AVIF (ImageFormat::heif) are refused: read only.
  std::optional<ImageFormat> format;
  Metadata metadata;   // written where the format holds it: PNG, JPEG, WebP, TIFF (the Photo form uses the photo's)
  bool strip = false;  // write no metadata at all
  // JPEG (and a lossy WebP's quality).
  int quality = 80;                       // 1..100
  bool optimize = false;                  // Huffman tables fitted to the image
  bool progressive = false;               // a progressive scan script
  std::optional<uint32_t> restart_rows;   // restart bands coded on all threads (EncodeOptions::restart_rows)
  std::optional<std::string> comment;     // the encoder's built-in text when absent
  uint32_t stripe_rows = 64;              // a multiple of 8
  // PNG only: zlib's level, 0..9 (PngWriteOptions::compression in png_write.h).
  int png_compression = kDefaultPngCompression;
  // PNG only: the stored form of the image's source, kept where the result still fits it: a PNG of a
  // gray source is gray while every pixel is (gray and alpha when some are not opaque), one of a palette
  // source keeps that palette while every pixel is one of its colours; otherwise RGB or RGBA.
  StoredForm like;
  // WebP: lossless, else lossy at `quality` (0..100 on libwebp's scale). TIFF: the compression.
  bool webp_lossless = false;
  TiffCompression tiff_compression = TiffCompression::deflate;
  // Where a JPEG is encoded and a large PNG compressed in bands. None: a JPEG gets a context made for the
  // call, a PNG is compressed on the calling thread.
  rs::Context* context = nullptr;
  Progress progress;                      // rows written of the image's rows (a JPEG rewrite counts twice)
};

// The format `options` choose for `path`: options.format, else the path's extension. Throws
// rsimage::Error naming the path when neither says one.
ImageFormat chosen_format(const std::filesystem::path& path, const WriteOptions& options);

// Writes `image` (an Image or a view of the caller's memory) to `path` in the chosen format, with
// options.metadata unless options.strip. Every refusal (no format, an empty image, a JPEG side above
// kMaxJpegSide, options out of range) comes before the file is made; the file is written beside the
// target and renamed onto it (OutputFile), so a failure leaves the target as it was. Returns the bytes
// written.
uint64_t write_image(const std::filesystem::path& path, ConstImageView image, const WriteOptions& options = {});
// The same with the photo's metadata (in place of options.metadata).
uint64_t write_image(const std::filesystem::path& path, const Photo& photo, const WriteOptions& options = {});
// The same to a sink; options.format must be set.
void write_image(ByteSink& sink, ConstImageView image, const WriteOptions& options);
// The same for an Image, whose pixels every writer takes as they are; a view that is not one is copied
// once for the PNG, PPM and PAM writers (JPEG reads any view row by row).
uint64_t write_image(const std::filesystem::path& path, const Image& image, const WriteOptions& options);
void write_image(ByteSink& sink, const Image& image, const WriteOptions& options);

// Whether a PNG can carry this XMP packet byte for byte. libpng measures the text of an iTXt chunk up to
// its first NUL byte, when writing and when reading, so a packet holding one would come back cut short:
// it is left out of a PNG instead (a JPEG carries it whole).
bool png_holds_xmp(std::span<const std::byte> xmp);

}  // namespace rsimage
