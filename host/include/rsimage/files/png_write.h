// File I/O, called by applications: PNG written with a chosen compression, on all cores.
//
// The image data of a large image is filtered and compressed in bands of rows side by side on the
// context's pool and joined into the one zlib stream a PNG holds; every decoder reads it as any other
// PNG. Each row takes the filter of least sum of magnitudes, as common writers choose for truecolour
// images. A small image (one band: about 512 KiB of pixels) is written on the calling thread alone. The
// file is the same for any number of threads; it depends only on the image, the level and the bands.
#pragma once

#include <cstdint>
#include <filesystem>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/metadata.h"
#include "rsimage/files/stored_form.h"
#include "rsimage/image.h"
#include "rsimage/progress.h"

namespace rsimage {

// The zlib level that common PNG writers use by default, and ours.
inline constexpr int kDefaultPngCompression = 6;

struct PngWriteOptions {
  // zlib's level: 0 stores the rows uncompressed (and unfiltered), 1 is fastest, 9 smallest.
  int compression = kDefaultPngCompression;
  // Whose pool compresses the bands; without one they are compressed on the calling thread.
  const rs::Context* context = nullptr;
  // The rows of a band; 0: the writer's choice (about 512 KiB of pixels a band, by the work and not by the
  // threads, so that the file does not depend on the machine).
  uint32_t band_rows = 0;
  // The stored form of the image's source, kept where the image still fits it (gray, a palette); by
  // default the file is RGB or RGBA.
  StoredForm like;
};

// Writes `image` as PNG, as write_image (image_io.h) does: RGB when every pixel is opaque, RGBA
// otherwise (or gray, or the source's palette, as options.like allows), with the metadata's chunks; `progress` hears of the rows written, on the calling thread.
// Throws rsimage::Error for a level outside 0..9 or an image without pixels, before writing anything.
void write_png(ByteSink& sink, const Image& image, const PngWriteOptions& options, const Metadata& metadata = {},
               const Progress& progress = {});
// The same into a file; a refused image makes no file.
void write_png(const std::filesystem::path& path, const Image& image, const PngWriteOptions& options,
               const Metadata& metadata = {});

}  // namespace rsimage
