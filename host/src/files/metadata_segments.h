// The byte-level forms of metadata in JPEG streams: the APP1 and APP2 segment bodies that readers
// collect, and a sink that puts the segments into an encoder's stream right after its APP0 segment.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rsimage/byte_sink.h"
#include "rsimage/files/metadata.h"

namespace rsimage::detail {

// The identifiers at the start of the segment bodies.
inline constexpr std::string_view kExifId{"Exif\0\0", 6};
inline constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};
inline constexpr std::string_view kPhotoshopId{"Photoshop 3.0\0", 14};

// The comment segments (COM) of `comments`, each whole; an empty text or one too long for a segment is
// left out.
std::vector<std::byte> jpeg_comment_segments(const std::vector<std::string>& comments);

// Whether an ICC profile describes RGB pixels (its data colour space is "RGB "). The readers keep no
// other: every image is decoded to RGB, so a gray or CMYK profile would describe none of the written
// pixels.
bool is_rgb_profile(std::span<const std::byte> icc);

// Gathers the metadata of a JPEG from its APP1, APP2, APP13 and comment segment bodies (after the
// length field), given in file order. The first EXIF and the first XMP segment are kept; the profile's chunks are joined by
// their sequence numbers once all are there, and a profile with a chunk missing, repeated or out of its
// count is dropped, as is anything over the limits of metadata.h.
class JpegMetadataCollector {
 public:
  void add(int marker, std::span<const std::byte> body);
  Metadata finish() const;

 private:
  Metadata found_;
  size_t text_bytes_ = 0;  // of the comments kept
  int icc_count_ = 0;
  bool icc_broken_ = false;
  std::map<int, std::vector<std::byte>> icc_chunks_;
};

// Passes an encoder's stream to `target` with the metadata segments spliced in after its APP0 segment,
// the comments after the encoder's own comment segment, and the resolution in the APP0 segment (a
// stream that does not start with SOI and APP0 is refused, as it is none of the encoder's).
class MetadataInsertingSink : public ByteSink {
 public:
  MetadataInsertingSink(ByteSink& target, const Metadata& metadata);
  void write(std::span<const std::byte> bytes) override;

 private:
  // The resolution written into the JFIF APP0 segment `app0` (from its marker on): dots per inch or
  // centimetre as given, per inch from per metre, an aspect ratio without a unit.
  void set_density(std::span<std::byte> app0) const;

  ByteSink& target_;
  std::vector<std::byte> segments_;
  std::vector<std::string> comments_;  // the input's comments and PNG "Comment" texts
  Resolution resolution_;
  std::vector<std::byte> head_;  // SOI and APP0 as they arrive, until the segments have gone out
  bool inserted_ = false;
};

}  // namespace rsimage::detail
