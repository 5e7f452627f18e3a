// File I/O, called by applications: image files and their metadata.
//
// How a file stored its pixels, beside the 8-bit RGBA that every reader gives.
#pragma once

#include <cstdint>
#include <vector>

#include "rsimage/image.h"

namespace rsimage {

// How a file stored its pixels, which a writer of the same kind of file can keep (every reader gives
// 8-bit RGBA): gray, a palette, or samples of 16 bits.
struct StoredForm {
  bool gray = false;           // gray samples: a gray or gray-and-alpha PNG, a one-component JPEG
  std::vector<Pixel> palette;  // a palette PNG's colours, each with its alpha from tRNS; else empty
  uint8_t bits = 8;            // bits a sample in the file: 16 for a 16-bit PNG (read rounded to 8)
  friend bool operator==(const StoredForm&, const StoredForm&) = default;
};

}  // namespace rsimage
