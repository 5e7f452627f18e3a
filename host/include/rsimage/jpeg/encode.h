// Application API: the JPEG pipeline, encoding and rewriting JPEG streams.
//
// JPEG encoding through the encoder library, stripe by stripe.
//
// encode_jpeg pulls rows from a row source one stripe at a time, pads each stripe to whole 8 x 8 blocks by
// repeating the last column and (in the last stripe) the last row, converts, transforms and codes it, and
// hands the write buffer's bytes to the sink after every stripe. Memory is proportional to one stripe,
// never to the image. The stream is the same for every stripe height and every number of threads: with
// threads to spare, the calling thread codes while worker threads read, convert and transform the next
// groups of rows in instances of their own (a few groups in memory at a time), and the stream is still
// byte for byte that of one instance. A source whose rows lie in memory (ImageRowSource) is read in place.
//
// With restart_rows the image is cut into bands of whole block rows, each coded on its own thread by its
// own instance of the encoder as one restart interval, and the bands are joined in order with a
// restart-interval segment (DRI) before the scan and the restart markers RST0 to RST7 between them. It
// decodes to the same pixels as the default stream; only the entropy-coded segments differ. A few bands
// are in memory at a time, about one per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/metadata.h"
#include "rsimage/files/row_source.h"
#include "rsimage/image_view.h"
#include "rsimage/progress.h"

namespace rsimage {

// The widest and tallest JPEG that encode_jpeg writes. The stream's 16-bit fields count to 65535 (and
// DctCoder, the encoder library itself, goes that far), but most decoders, libjpeg-turbo among them,
// refuse a side above 65500, so a file beyond it could not be read back by the readers people use.
inline constexpr uint32_t kMaxJpegSide = 65500;

struct EncodeOptions {
  int quality = 80;                    // 1..100
  uint32_t stripe_rows = 64;           // a multiple of 8
  std::optional<std::string> comment;  // the library's built-in text when absent; at most 65533 bytes
  // Rows encoded of the image's rows; with optimize or progressive the rewrite counts as a second pass
  // over them, so the total is then twice the rows.
  Progress progress;
  // Absent: one scan without restart markers, the stream the encoder library writes on its own. 0: bands
  // of the encoder's choosing, enough for every thread of the context. N: bands of N rows, a multiple of 8
  // whose bands hold at most 65535 units of 8 x 8 pixels (a restart interval's limit).
  std::optional<uint32_t> restart_rows;
  // Rewrite the finished stream losslessly: the same quantised coefficients, so the same decoded pixels.
  // Either one keeps the stream in a spool first (in memory up to 16 MiB, beyond that in an unnamed
  // temporary file in TMPDIR, else /tmp), and the sink sees none of it before it is finished.
  // optimize alone reads it back twice and codes its symbols again with Huffman tables fitted to them,
  // keeping every other segment byte for byte (no larger than transcode_jpeg's optimisation); memory stays
  // a plain encode's and the spool's. progressive goes through transcode_jpeg below, which holds the
  // image's coefficients: 6 bytes a pixel.
  bool optimize = false;     // Huffman tables made for this image's own symbols
  bool progressive = false;  // a progressive scan script instead of one sequential scan
  // Put into the stream right after the encoder's APP0 segment: EXIF, XMP, then the profile's chunks
  // (metadata.h). Apart from them the stream is the encoder's own, byte for byte; empty, it is just that.
  Metadata metadata;
};

struct TranscodeOptions {
  bool optimize = false;     // Huffman tables fitted to the image (a smaller baseline file)
  bool progressive = false;  // a progressive file (its Huffman tables are fitted too)
  // The rewrite's passes over the coefficients (reading them, then one per output scan and the Huffman
  // statistics), as done and total of all of them.
  Progress progress;
};

// Rewrites a whole JPEG stream through libjpeg-turbo's coefficient transcoder: the DCT coefficients are
// copied as they are, so the result decodes to exactly the same pixels; only the entropy coding changes.
// COM and APPn segments are carried over in order. With neither option the stream is rewritten with the
// standard Huffman tables. Throws rsimage::Error for a stream the decoder refuses.
std::vector<std::byte> transcode_jpeg(std::span<const std::byte> jpeg, const TranscodeOptions& options);

// Throws rsimage::Error for options out of range (restart bands that do not fit among them), an image with
// a side of 0 or above kMaxJpegSide (65500), and any failure of the source or the sink. The progress callback runs on the
// calling thread.
void encode_jpeg(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options = {});
// The same for an image in memory, an Image or a view of the caller's (rsimage/image_view.h): read in
// place when it is packed as an Image, row by row otherwise (3 channels, padded rows), never copied whole.
void encode_jpeg(rs::Context& context, ConstImageView image, ByteSink& sink, const EncodeOptions& options = {});

}  // namespace rsimage
