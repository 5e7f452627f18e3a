// One instance of the encoder library coding rows of pixels into one scan (a whole stream, or one restart
// interval of it).
//
// The kernels and the entropy coder run over pieces of a few block rows, so that the YCbCr and coefficient
// elements of a piece are still in the processor's cache when the next step reads them, however many rows
// the caller hands over at once; the stream does not depend on how the rows are cut. A piece is sized for
// the threads the context gives this caller at the time (its share, asked before every piece): a lone
// caller's pieces spread over every core, while of many callers at once each keeps small pieces in its
// own core's cache. The kernels read the caller's rows in place, over the real width: the right edge and
// the last rows are padded to whole blocks in the YCbCr elements, which is the same as padding the
// pixels, since each pixel converts on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/image.h"
#include "rsimage/jpeg/encode.h"
#include "rsimage/libraries/dct_coder.h"

namespace rsimage::detail {

uint32_t round_up8(uint32_t value);

class ScanCoder {
 public:
  // Loads an instance of the library for an image `width` pixels wide, with a write buffer for the
  // headers and `rows_per_drain` rows (a multiple of 8) of coded data at their worst, and pieces sized for
  // kernels spread over the caller's share of the context's threads, at most `launch_threads`.
  ScanCoder(rs::Context& context, uint32_t width, uint32_t rows_per_drain, unsigned launch_threads,
            const EncodeOptions& options);

  // The rows of the pieces the kernels and the coder work on, a multiple of 8, for rows_per_drain rows
  // or more: rows_per_drain limits them.
  static uint32_t piece_rows_for(uint32_t width, unsigned launch_threads);

  // Starts a scan: tables built, bit accumulator empty, DC predictors 0; with `headers`, the stream's
  // headers of an image `height` rows high follow.
  void start(uint32_t height, bool headers);
  // Codes `count` rows of pixels, the first at `rows`, `stride` pixels apart, as the next block rows.
  // count is a multiple of 8 except for the scan's last rows, whose last one is repeated to a whole
  // block row; at most rows_per_drain rows go between two drains. The rows must stay unchanged until
  // code() returns.
  void code(const Pixel* rows, size_t stride, uint32_t count);
  // The kernels of code() alone: converts and transforms `count` rows (as code() takes them) into the
  // coefficients of their block rows at `coefficients`, round_up8(count) / 8 rows of
  // coefficient_row_bytes() each, packed. Nothing is coded. The coefficients depend only on the pixels
  // and the quality, so another coder of the same width and quality can code them (code_transformed).
  void transform(const Pixel* rows, size_t stride, uint32_t count, const rs::Allocation& coefficients);
  // Codes the first round_up8(count) / 8 block rows of `coefficients` (coefficient elements of 16 bytes,
  // padded width x 8 of them a row) as the next block rows of the scan, as code() would have coded the
  // `count` rows they came from.
  void code_transformed(const rs::Allocation& coefficients, uint32_t count);
  // Bytes of one block row of coefficients.
  size_t coefficient_row_bytes() const { return size_t{padded_width_} * 8 * 16; }
  // Hands what was written since the last drain to the sink.
  void drain(ByteSink& sink);
  // Ends the stream: the last bits padded with zero bits, as the library does, and the end-of-image
  // marker, all handed to the sink.
  void finish_stream(ByteSink& sink);
  // Ends a restart interval: the last bits padded with one-bits to a whole byte, as the byte before a
  // marker must be, handed to the sink; no marker.
  void finish_interval(ByteSink& sink);

  // Coefficient memory for the block rows of `rows` rows of this coder's width, as transform() fills it.
  rs::Allocation make_coefficients(uint32_t rows) const;

  // Bytes of the stream's headers, which end with the 14-byte start-of-scan segment.
  uint32_t header_bytes() const { return header_bytes_; }

 private:
  void pad_yuv(uint32_t rows);
  uint32_t next_piece_rows();
  void make_elements(uint32_t rows);

  rs::Context& context_;
  // Counts the coder's thread among the context's callers from before its library loads, so that
  // coders that start together count each other from their first pieces on, and between its pieces.
  // Beside other callers the coder keeps to its own thread: its kernels are bound by memory and its
  // entropy coder is serial, so helpers on other cores cost more in moving the pieces' elements than
  // they save (four images from four threads at a share of three each took twice the time of the four
  // on a thread each).
  rs::Context::Hold hold_;
  DctCoder coder_;
  int quality_;
  unsigned launch_threads_;
  uint32_t width_, padded_width_, rows_per_drain_, header_bytes_;
  uint32_t piece_rows_ = 0;  // the rows the elements hold
  rs::Allocation yuv_, q_, buffer_, count_;
};

}  // namespace rsimage::detail
