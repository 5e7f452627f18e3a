// The orientation tag of an EXIF block, found in the TIFF structure's first image directory (IFD0):
// an 8-byte header (byte order, 42, the directory's offset), the directory's entry count and its 12-byte
// entries of tag, type, count and value. Every offset is checked against the block, which may come from
// a hostile file.
#include <optional>

#include "rsimage/files/metadata.h"

namespace rsimage {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct TiffReader {
  std::span<const std::byte> bytes;
  bool little = false;

  std::optional<uint32_t> read(size_t at, size_t size) const {
    if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      const uint32_t byte = std::to_integer<uint32_t>(bytes[at + (little ? size - 1 - i : i)]);
      value = value << 8 | byte;
    }
    return value;
  }
};

// Where the value of IFD0's orientation entry lies in the block (a SHORT held in the entry itself), if
// the block has one.
std::optional<size_t> orientation_at(std::span<const std::byte> exif, bool* little) {
  if (exif.size() < 8) return std::nullopt;
  const auto first = std::to_integer<char>(exif[0]), second = std::to_integer<char>(exif[1]);
  if (first != second || (first != 'I' && first != 'M')) return std::nullopt;
  const TiffReader tiff{exif, first == 'I'};
  if (tiff.read(2, 2) != 42u) return std::nullopt;
  const std::optional<uint32_t> directory = tiff.read(4, 4);
  if (!directory) return std::nullopt;
  const std::optional<uint32_t> entries = tiff.read(*directory, 2);
  if (!entries) return std::nullopt;
  for (uint32_t i = 0; i < *entries; ++i) {
    const size_t entry = size_t{*directory} + 2 + size_t{i} * 12;
    const std::optional<uint32_t> tag = tiff.read(entry, 2), type = tiff.read(entry + 2, 2),
                                  count = tiff.read(entry + 4, 4);
    if (!tag || !type || !count || !tiff.read(entry + 8, 4)) return std::nullopt;
    if (*tag == kOrientationTag) {
      if (*type != kShortType || *count != 1) return std::nullopt;
      *little = tiff.little;
      return entry + 8;
    }
  }
  return std::nullopt;
}

}  // namespace

int exif_orientation(std::span<const std::byte> exif) {
  bool little = false;
  const std::optional<size_t> at = orientation_at(exif, &little);
  if (!at) return 1;
  const uint32_t value = *TiffReader{exif, little}.read(*at, 2);
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool set_exif_orientation(std::span<std::byte> exif, int value) {
  bool little = false;
  const std::optional<size_t> at = orientation_at(exif, &little);
  if (!at) return false;
  const auto high = static_cast<std::byte>(value >> 8 & 0xff), low = static_cast<std::byte>(value & 0xff);
  exif[*at] = little ? low : high;
  exif[*at + 1] = little ? high : low;
  return true;
}

}  // namespace rsimage
