// The byte-level forms of metadata in JPEG streams: the APP1 and APP2 segment bodies that readers
// collect, and a sink that puts the segments into an encoder's stream right after its APP0 segment.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "rsimage/byte_sink.h"
#include "rsimage/files/metadata.h"

namespace rsimage::detail {

// The identifiers at the start of the segment bodies.
inline constexpr std::string_view kExifId{"Exif\0\0", 6};
inline constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

// Whether an ICC profile describes RGB pixels (its data colour space is "RGB "). The readers keep no
// other: every image is decoded to RGB, so a gray or CMYK profile would describe none of the written
// pixels.
bool is_rgb_profile(std::span<const std::byte> icc);

// Gathers the metadata of a JPEG from its APP1 and APP2 segment bodies (after the length field), given
// in file order. The first EXIF and the first XMP segment are kept; the profile's chunks are joined by
// their sequence numbers once all are there, and a profile with a chunk missing, repeated or out of its
// count is dropped, as is anything over the limits of metadata.h.
class JpegMetadataCollector {
 public:
  void add(int marker, std::span<const std::byte> body);
  Metadata finish() const;

 private:
  Metadata found_;
  int icc_count_ = 0;
  bool icc_broken_ = false;
  std::map<int, std::vector<std::byte>> icc_chunks_;
};

// Passes an encoder's stream to `target` with the metadata segments spliced in after its APP0 segment
// (a stream that does not start with SOI and APP0 is refused, as it is none of the encoder's).
class MetadataInsertingSink : public ByteSink {
 public:
  MetadataInsertingSink(ByteSink& target, const Metadata& metadata)
      : target_(target), segments_(jpeg_metadata_segments(metadata)) {}
  void write(std::span<const std::byte> bytes) override;

 private:
  ByteSink& target_;
  std::vector<std::byte> segments_;
  std::vector<std::byte> head_;  // SOI and APP0 as they arrive, until the segments have gone out
  bool inserted_ = false;
};

}  // namespace rsimage::detail
