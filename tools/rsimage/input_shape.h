// What an input image's header says of it, read without decoding the image: its size, and what the
// reader holds of it whole. A batch judges each file's memory from this before it starts the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rsimage_tool {

struct InputShape {
  uint32_t width = 0, height = 0;
  // Bytes per pixel that the reader holds for the whole image while it reads: an interlaced PNG is
  // decoded whole (4, as RGBA); a progressive or multi-scan JPEG keeps every coefficient (2 bytes each,
  // 64 per 8 x 8 block of each component at its sampling); WebP and HEIF are decoded whole (4 bytes a
  // pixel and the library's own copy); 0 for a reader that streams its rows.
  double whole_bytes_per_pixel = 0;

  uint64_t pixels() const { return uint64_t{width} * height; }
};

// The shape of the regular file `path` (PNG, JPEG, PPM, PAM, WebP, TIFF or HEIF); nothing when it cannot be read, is no
// regular file, or its header says no size (the reader then fails on it before it holds anything).
std::optional<InputShape> probe_input(const std::string& path);

}  // namespace rsimage_tool
