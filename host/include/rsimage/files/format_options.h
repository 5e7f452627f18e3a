// File I/O, called by applications: image files and their metadata.
//
// The writers of the formats whose files take settings: WebP (lossy at a quality, or lossless) and TIFF
// (a choice of compression). write_image() in image_io.h writes them with the defaults below.
#pragma once

#include <cstdint>

#include "rsimage/byte_sink.h"
#include "rsimage/files/metadata.h"
#include "rsimage/image.h"
#include "rsimage/progress.h"

namespace rsimage {

// The longest side a WebP holds (14 bits in its headers).
inline constexpr uint32_t kMaxWebpSide = 16383;

struct WebpOptions {
  // Lossy quality, 0 to 100 (libwebp's scale, the default the same as the JPEG encoder's). Ignored when
  // lossless.
  int quality = 80;
  // Lossless: every pixel comes back exactly, the colour under a transparent pixel too.
  bool lossless = false;
};

// Writes `image` as a WebP (with alpha unless every pixel is opaque) through libwebp, the metadata as its
// EXIF, XMP and ICCP chunks. Throws rsimage::Error for an image without pixels, a side above
// kMaxWebpSide, a quality out of range, or a failure of the encoder or the sink; `name` names the
// destination in messages. `progress` hears of the encoder's progress in per cent (total 100).
void write_webp(ByteSink& sink, const Image& image, const WebpOptions& options, const Metadata& metadata = {},
                const Progress& progress = {}, const char* name = "WebP output");

enum class TiffCompression { deflate, lzw, none };

// Writes `image` as a baseline TIFF of 8-bit samples in strips: gray when every pixel is opaque and gray
// (and no colour profile says RGB), RGB when every pixel is opaque, RGB with unassociated alpha
// otherwise; deflate and LZW with the horizontal predictor. The profile goes into the ICC profile tag,
// the XMP packet into the XMP tag, the EXIF orientation into the orientation tag (the same tag); the rest
// of the EXIF block is not written (a TIFF keeps EXIF as tags of its own directory, which libtiff writes
// only one by one with its own conversions of their values). Reading a TIFF gives its rows as stored and
// its orientation tag as an EXIF block holding that tag alone.
void write_tiff(ByteSink& sink, const Image& image, TiffCompression compression, const Metadata& metadata = {},
                const Progress& progress = {}, const char* name = "TIFF output");

}  // namespace rsimage
