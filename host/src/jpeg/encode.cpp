// The encoder's call sequence for a whole image in stripes: with threads to spare, the coder on the calling
// thread and the kernels on workers (stripe_pipeline.h); else on one instance: setup, writeHeaders, then per
// stripe the kernels and the coder (over cache-sized pieces, scan_coder.h) and flushBuffer with the write buffer
// drained, and at the end writeEOI and a last flushBuffer that publishes the final bytes with the
// end-of-image marker.
//
// Rows that lie in memory are coded in place. Otherwise reading and decoding the next stripe's rows (a
// PNG's inflate, say) is serial work of its own, so it runs on a reader thread of its own (read_ahead.h)
// while the current stripe is encoded: two pixel stripes take turns.
#include "rsimage/jpeg/encode.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "files/metadata_segments.h"
#include "jpeg/jpeg_optimize.h"
#include "jpeg/jpeg_transcode.h"
#include "jpeg/read_ahead.h"
#include "jpeg/restart_bands.h"
#include "jpeg/row_reading.h"
#include "jpeg/scan_coder.h"
#include "jpeg/stream_spool.h"
#include "jpeg/stripe_pipeline.h"
#include "rsimage/error.h"
#include "rsimage/libraries/dct_coder.h"

namespace rsimage {

namespace {

using detail::round_up8;

void check_options(uint32_t width, uint32_t height, const EncodeOptions& options) {
  if (options.quality < 1 || options.quality > 100)
    throw Error("encode: quality " + std::to_string(options.quality) + " is out of range; it must be 1 to 100");
  if (options.stripe_rows == 0 || options.stripe_rows % 8 != 0)
    throw Error("encode: a stripe of " + std::to_string(options.stripe_rows) +
                " rows; stripes are a positive multiple of 8 rows");
  if (options.comment && options.comment->size() > DctCoder::kMaxCommentBytes)
    throw Error("encode: the comment has " + std::to_string(options.comment->size()) + " bytes; at most 65533 fit");
  if (width < 1 || width > kMaxJpegSide || height < 1 || height > kMaxJpegSide)
    throw Error("encode: the image is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; a JPEG side may be 1 to " + std::to_string(kMaxJpegSide) +
                " pixels (most decoders refuse larger)");
}

}  // namespace

void encode_jpeg(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options) {
  const uint32_t width = source.width(), height = source.height();
  check_options(width, height, options);
  if (!options.metadata.empty()) {
    // The stream is written as without metadata, and the segments go in as it passes on to the sink (a
    // rewritten stream too, whose APP0 the transcoder copies).
    EncodeOptions plain = options;
    plain.metadata = {};
    detail::MetadataInsertingSink with_metadata(sink, options.metadata);
    encode_jpeg(context, source, with_metadata, plain);
    return;
  }
  if (options.optimize || options.progressive) {
    // The stream is written as the encoder writes it and kept in a spool (memory while it is small, a
    // temporary file beyond), then rewritten from there: the Huffman tables refitted by a second reading
    // of its symbols, or a progressive stream through libjpeg-turbo, which holds the coefficients.
    // Progress runs over the rows twice: once encoding them, once more as the rewrite's share.
    EncodeOptions exact = options;
    exact.optimize = exact.progressive = false;
    const uint64_t rows = height;
    if (options.progress) exact.progress = [&](uint64_t done, uint64_t) { options.progress(done, 2 * rows); };
    detail::StreamSpool stream;
    encode_jpeg(context, source, stream, exact);
    Progress rewriting;
    if (options.progress)
      rewriting = [&](uint64_t done, uint64_t total) { options.progress(rows + rows * done / std::max<uint64_t>(total, 1), 2 * rows); };
    if (options.progressive)
      detail::transcode_jpeg(stream, sink, {.optimize = options.optimize, .progressive = true, .progress = rewriting});
    else
      detail::optimize_huffman_tables(stream, sink, rewriting);
    return;
  }
  if (options.restart_rows) {
    const uint32_t band_rows = detail::restart_band_rows(width, height, *options.restart_rows, context.threads());
    detail::encode_in_bands(context, source, sink, options, width, height, band_rows);
    return;
  }
  if (const std::optional<detail::PipelineShape> shape = detail::pipeline_shape(width, height, context.share())) {
    detail::encode_pipelined(context, source, sink, options, *shape);
    return;
  }
  const uint32_t stripe = std::min(options.stripe_rows, round_up8(height));
  // Rows in memory need no stripe buffers: they go to the coder in runs of whole stripes, at least one
  // piece long, so that short stripes do not cut the launches short; progress is still told by stripes.
  const Pixel* in_memory = source.rows_in_memory();
  const uint32_t piece = detail::ScanCoder::piece_rows_for(width, context.threads());
  const uint32_t run = in_memory ? std::min((std::max(stripe, piece) + stripe - 1) / stripe * stripe, round_up8(height))
                                 : stripe;
  detail::ScanCoder coder(context, width, run, context.threads(), options);
  coder.start(height, true);
  auto rows_at = [&](uint32_t top) { return std::min(run, height - top); };
  auto code_run = [&](const Pixel* rows, uint32_t top) {
    const uint32_t end = top + rows_at(top);
    coder.code(rows, width, end - top);
    coder.drain(sink);
    if (options.progress)
      for (uint32_t done = top; done < end;) options.progress(done = std::min(done + stripe, end), height);
  };

  if (in_memory) {
    for (uint32_t top = 0; top < height; top += run) code_run(in_memory + size_t{top} * width, top);
  } else {
    // Two stripes of the context's working memory, which the next encode takes again: the reads fill
    // every row the coder is given.
    std::shared_ptr<std::byte[]> memory[2];
    for (auto& turn : memory) turn = context.scratch(size_t{width} * stripe * sizeof(Pixel));
    Pixel* const pixels[2] = {reinterpret_cast<Pixel*>(memory[0].get()), reinterpret_cast<Pixel*>(memory[1].get())};
    auto load = [&](int turn, uint32_t top) { detail::read_rows(source, pixels[turn], width, rows_at(top)); };
    load(0, 0);
    // The source is only ever read by one thread at a time: the next stripe's read starts here and is
    // waited for (its failure rethrown) before the stripe after it starts.
    std::optional<detail::ReadAhead> reader;
    if (height > stripe) reader.emplace(load);
    int turn = 0;
    for (uint32_t top = 0; top < height; top += stripe, turn ^= 1) {
      const bool more = height - top > stripe;
      if (more) reader->start(turn ^ 1, top + stripe);
      code_run(pixels[turn], top);
      if (more) reader->wait();
    }
  }
  coder.finish_stream(sink);
}

}  // namespace rsimage
