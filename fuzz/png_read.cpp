// PNG through the image reader. libpng refuses a chunk whose checksum is wrong before it looks at the
// data, so nearly every mutation would stop there: each chunk's CRC is computed afresh over its type and
// data first, and the decoder sees the mutated content itself.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bounded_read.h"

namespace {

uint32_t big_endian(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Rewrites the CRC of every whole chunk after the signature; a truncated last chunk is left as it is.
// Returns false when the header chunk claims more than kMaxPixels: an interlaced image is decoded whole
// when it is opened, before a caller could look at its size.
bool repair(std::vector<uint8_t>& png) {
  constexpr size_t kSignature = 8;
  for (size_t at = kSignature; at + 12 <= png.size();) {
    const uint32_t length = big_endian(&png[at]);
    if (length > png.size() - at - 12) break;
    uint8_t* type = &png[at + 4];
    if (at == kSignature && std::memcmp(type, "IHDR", 4) == 0 && length >= 8 &&
        uint64_t{big_endian(type + 4)} * big_endian(type + 8) > fuzz::kMaxPixels)
      return false;
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), type, length + 4));
    uint8_t* stored = type + 4 + length;
    stored[0] = uint8_t(crc >> 24), stored[1] = uint8_t(crc >> 16), stored[2] = uint8_t(crc >> 8), stored[3] = uint8_t(crc);
    at += size_t{length} + 12;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Every input is a PNG: the signature is put in front, so that no mutation is spent on it.
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  png.insert(png.end(), data, data + size);
  if (repair(png)) fuzz::read_bounded(png.data(), png.size());
  return 0;
}
