// The metadata chunks of PNG files (iCCP, eXIf, and XMP in iTXt) through libpng, for png_io.cpp.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "files/input_file.h"
#include "rsimage/files/image_io.h"
#include "rsimage/files/metadata.h"

namespace rsimage::detail {

// What a reader found in the chunks it reads itself: the first eXIf chunk's block, and ImageMagick's
// way of keeping XMP (and, in older versions, EXIF) in a PNG: a tEXt or zTXt chunk "Raw profile type
// xmp" (or "exif", "APP1") whose text is a line break, the kind, the byte count and the bytes in hex.
struct RawProfiles {
  std::vector<std::byte> exif_chunk;
  std::vector<std::byte> xmp, exif, iptc;  // of raw profiles
  std::vector<TextEntry> texts;            // the other tEXt and zTXt chunks, within the limits
  size_t text_bytes = 0;                   // of those texts
};

// What a reader lets libpng keep: eXIf, tEXt and zTXt go to a handler of our own, which keeps only the
// EXIF block and the raw profiles in `raw`, within the limits of metadata.h, and lets go of each chunk
// once looked at; sPLT and unknown chunks are dropped; the few ancillary chunks libpng itself keeps
// (iTXt, iCCP and the like) are bounded in number, and each in size by the limit that the reader's
// chunk guard sets for it (png_chunk_guard.h), so that a small file cannot make it hold many large
// inflated chunks.
void limit_png_chunks(png_structp png, RawProfiles* raw);

// Adds to `metadata` the kinds libpng has read into `info`, and those of `raw`, that it does not hold
// yet, within the limits of metadata.h.
void take_png_metadata(png_structp png, png_infop info, const RawProfiles& raw, Metadata& metadata);

// The metadata of the eXIf and text chunks that follow the image data of the PNG in `file`, not read
// yet, found without decoding the image: a regular file is looked through chunk by chunk, a stream as
// far as `look_ahead` bytes. The chunks are then read by libpng (checksums and inflating included) from
// a small PNG made of the file's header and those chunks alone. Chunks beyond the look-ahead or over the
// limits, and damaged ones, are left out.
Metadata png_metadata_after_image_data(InputFile& file, size_t look_ahead);

// The chunks of `metadata` set on a PNG being written, before png_write_info; `xmp_text` holds the XMP
// text until then. An XMP packet that a PNG cannot hold whole (png_holds_xmp) is left out.
void set_png_metadata(png_structp png, png_infop info, const Metadata& metadata, std::string& xmp_text);

}  // namespace rsimage::detail
