// Image files: PNG (libpng), JPEG (read with libjpeg-turbo; written by encode_jpeg), binary PPM (P6) and
// PAM (P7). The name "-" is standard input or output.
//
// Reading gives 8-bit RGBA whatever the file holds: gray, gray with alpha, palette (with its transparency),
// RGB and 16-bit samples are converted (16-bit and other maximum values scaled to 0..255 with rounding),
// and a missing alpha is 255. The format is recognised from the file's first bytes, not its name.
// Every failure (a missing or unreadable file, data that ends early or is corrupt, a file that is no image
// of these formats, an image too large to hold) throws rsimage::Error naming the file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "rsimage/byte_sink.h"
#include "rsimage/image.h"
#include "rsimage/row_source.h"

namespace rsimage {

enum class ImageFormat { png, jpeg, ppm, pam };

// The format a file name's extension names (.png, .jpg, .jpeg, .ppm, .pam; any letter case), if any.
std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path);

// A row-by-row reader over an image file. Non-interlaced PNG, JPEG, PPM and PAM are decoded as the rows
// are read, so memory stays proportional to a row; an interlaced PNG is decoded whole on opening.
std::unique_ptr<RowSource> open_image_rows(const std::filesystem::path& path);

// The whole image.
Image read_image(const std::filesystem::path& path);

// Writes `image` as PNG (RGB when every pixel is opaque, RGBA otherwise), PPM (RGB: the alpha is dropped)
// or PAM (RGB_ALPHA). JPEG is written by encode_jpeg (encode.h); asking for it here throws.
void write_image(ByteSink& sink, const Image& image, ImageFormat format);
void write_image(const std::filesystem::path& path, const Image& image, ImageFormat format);

}  // namespace rsimage
