// Application API: image files and their metadata.
//
// The metadata of a photo that travels with its pixels from an input to an output: EXIF, XMP and the
// colour profile. Readers fill it from JPEG and PNG files; encode_jpeg and the PNG writer put it back.
// PPM and PAM hold none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rsimage {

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

  bool empty() const { return exif.empty() && xmp.empty() && icc.empty(); }
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// The most bytes of each kind that a reader keeps; a larger block is dropped as if it were absent, so
// that a hostile file cannot make one cost unbounded memory. They are also what a JPEG can carry: EXIF
// and XMP one segment each, the profile in at most 255 chunks.
inline constexpr size_t kMaxExifBytes = 65533 - 6;
inline constexpr size_t kMaxXmpBytes = 65533 - 29;
inline constexpr size_t kIccChunkBytes = 65519;  // a profile chunk of an APP2 segment at most
inline constexpr size_t kMaxIccBytes = 255 * kIccChunkBytes;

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
