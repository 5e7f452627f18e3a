// The readers and writers of each file format, behind image_io.h.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "files/input_file.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/image_io.h"
#include "rsimage/files/png_write.h"
#include "rsimage/files/row_source.h"
#include "rsimage/image.h"

namespace rsimage::detail {

// What every reader checks of the size a header claims, before it allocates anything for the image.
struct ClaimCheck {
  const ReadOptions& options;
  bool whole = false;  // the whole image is to be held in memory (read_image)

  // Throws when `width` x `height` pixels are more than the limit, or, for a whole image, more than this
  // machine's memory; `name` is the file.
  void operator()(const std::string& name, uint64_t width, uint64_t height) const;
};

// Each reader takes the opened file positioned at its first byte and has read the header when it returns,
// having checked the claimed size with `check` before allocating for it.
std::unique_ptr<RowSource> open_png_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);
std::unique_ptr<RowSource> open_jpeg_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);
std::unique_ptr<RowSource> open_netpbm_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);  // P6, P7
std::unique_ptr<RowSource> open_webp_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);
std::unique_ptr<RowSource> open_tiff_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);
std::unique_ptr<RowSource> open_heif_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check);  // HEIC, AVIF

// Whether a file's first 12 bytes are a HEIF file type box of a brand libheif reads (HEIC, AVIF).
bool is_heif_brand(std::span<const uint8_t> start);

// `name` names the destination in error messages.
void write_png(ByteSink& sink, const Image& image, const std::string& name, const Metadata& metadata = {},
               const Progress& progress = {}, const PngWriteOptions& options = {});
void write_ppm(ByteSink& sink, const Image& image);
void write_pam(ByteSink& sink, const Image& image);

// The longest side a reader accepts; a row of it is 64 MiB of RGBA. Longer sides are refused as too large
// before anything is allocated for them.
constexpr uint32_t kMaxSide = 1u << 24;

// Refuses to decode a whole image larger than this machine's memory; `name` is the file.
void check_decoded_size(const std::string& name, uint64_t width, uint64_t height);

}  // namespace rsimage::detail
