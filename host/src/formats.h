// The readers and writers of each file format, behind image_io.h.
#pragma once

#include <memory>
#include <string>

#include "input_file.h"
#include "rsimage/byte_sink.h"
#include "rsimage/image.h"
#include "rsimage/row_source.h"

namespace rsimage::detail {

// Each reader takes the opened file positioned at its first byte and has read the header when it returns.
std::unique_ptr<RowSource> open_png_rows(std::unique_ptr<InputFile> file);
std::unique_ptr<RowSource> open_jpeg_rows(std::unique_ptr<InputFile> file);
std::unique_ptr<RowSource> open_netpbm_rows(std::unique_ptr<InputFile> file);  // P6 and P7

// `name` names the destination in error messages.
void write_png(ByteSink& sink, const Image& image, const std::string& name);
void write_ppm(ByteSink& sink, const Image& image);
void write_pam(ByteSink& sink, const Image& image);

// The longest side a reader accepts; a row of it is 64 MiB of RGBA. Longer sides are refused as too large
// before anything is allocated for them.
constexpr uint32_t kMaxSide = 1u << 24;

// Refuses to decode a whole image larger than this machine's memory; `name` is the file.
void check_decoded_size(const std::string& name, uint64_t width, uint64_t height);

}  // namespace rsimage::detail
