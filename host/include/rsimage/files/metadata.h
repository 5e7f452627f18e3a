// Application API: image files and their metadata.
//
// The metadata of a photo that travels with its pixels from an input to an output: EXIF, XMP, the
// colour profile, IPTC, comments, texts and the resolution. Readers fill it from JPEG and PNG files;
// encode_jpeg and the PNG writer put it back, each kind in the form the format has for it (a JPEG's
// comments become "Comment" texts of a PNG, and the other way round). PPM and PAM hold none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rsimage {

// How densely the pixels are meant to be shown or printed: a JPEG's JFIF density, a PNG's pHYs. Without
// a unit, x and y give only the pixels' aspect ratio.
struct Resolution {
  enum class Unit : uint8_t { none, per_inch, per_centimetre, per_metre };
  Unit unit = Unit::none;
  uint32_t x = 0, y = 0;  // pixels per unit; 0: not known

  bool known() const { return x > 0 && y > 0; }
  // The same density per inch (rounded; 11811 per metre is 300 per inch), or nothing without a unit.
  std::optional<Resolution> per_inch() const;
  // The same density per metre (rounded), or nothing without a unit.
  std::optional<Resolution> per_metre() const;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A text chunk of a PNG: its keyword (1 to 79 Latin-1 characters) and its text, in UTF-8.
struct TextEntry {
  std::string keyword, text;
  friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

struct Metadata {
  // The EXIF block as a TIFF structure, from its byte-order mark ("II*\0" or "MM\0*") on: the body of a
  // JPEG's APP1 "Exif\0\0" segment without that header, and all of a PNG eXIf chunk.
  std::vector<std::byte> exif;
  // The XMP packet, UTF-8 XML: a JPEG's APP1 "http://ns.adobe.com/xap/1.0/\0" body, a PNG's iTXt
  // "XML:com.adobe.xmp" text.
  std::vector<std::byte> xmp;
  // The whole ICC colour profile: a JPEG's APP2 "ICC_PROFILE\0" chunks joined in their order, a PNG's
  // iCCP inflated.
  std::vector<std::byte> icc;
  // The IPTC records (caption, keywords, credit, ...): the resource 0x0404 of a JPEG's APP13
  // "Photoshop 3.0" segment, a PNG's "Raw profile type iptc" text.
  std::vector<std::byte> iptc;
  // A JPEG's comment segments, in order (of a file this encoder wrote, its own among them: an encode
  // writes its own comment and does not repeat one that says the same).
  std::vector<std::string> comments;
  // A PNG's text chunks (tEXt, zTXt, iTXt) in order, except XMP and raw profiles, which go above.
  std::vector<TextEntry> texts;
  Resolution resolution;

  bool empty() const {
    return exif.empty() && xmp.empty() && icc.empty() && iptc.empty() && comments.empty() && texts.empty() &&
           !resolution.known();
  }
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// The most bytes of each kind that a reader keeps; a larger block is dropped as if it were absent, so
// that a hostile file cannot make one cost unbounded memory. They are also what a JPEG can carry: EXIF
// and XMP one segment each, the profile in at most 255 chunks.
inline constexpr size_t kMaxExifBytes = 65533 - 6;
inline constexpr size_t kMaxXmpBytes = 65533 - 29;
inline constexpr size_t kIccChunkBytes = 65519;  // a profile chunk of an APP2 segment at most
inline constexpr size_t kMaxIccBytes = 255 * kIccChunkBytes;
// The IPTC records that fit one APP13 segment beside its "Photoshop 3.0" and resource headers.
inline constexpr size_t kMaxIptcBytes = 65533 - 14 - 12;
// Comments and texts: at most this many of each, and this many bytes in all of them together.
inline constexpr size_t kMaxTextEntries = 64;
inline constexpr size_t kMaxTextBytes = size_t{1} << 20;

// The JPEG segments that carry `metadata`, marker and length fields included, in the order they go
// after the APP0 segment: EXIF (APP1), XMP (APP1), then the profile split into APP2 chunks. Kinds larger
// than the limits above are left out.
std::vector<std::byte> jpeg_metadata_segments(const Metadata& metadata);

// The EXIF orientation (1 to 8: how the stored pixels are to be turned for display), 1 when the block
// holds none or one out of range.
int exif_orientation(std::span<const std::byte> exif);
// Sets the orientation tag of the block's first image directory to `value` where the block has one,
// in place (either byte order); false when it has none.
bool set_exif_orientation(std::span<std::byte> exif, int value);

}  // namespace rsimage
