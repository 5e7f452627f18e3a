// The default stream (one scan, no restart markers) with its work on several threads, byte for byte the
// stream of one instance of the encoder library.
//
// The entropy coder is serial: one instance on the calling thread codes every block in order (setup,
// headers, huffmanEncode group after group, flushBuffer, writeEOI). The colour conversion and the
// transform of the next groups of rows run meanwhile on worker threads, each in an instance of its own
// set up with the same quality, into a small ring of coefficient buffers that the coder's instance codes
// from in turn. The kernels' results depend only on the pixels and the quantisation tables, so another
// instance's coefficients are the coder's own. A source whose rows are not in memory is read by a thread
// of its own, in order and ahead of the transforms, so that reading overlaps the transforms and the coding.
#pragma once

#include <cstdint>
#include <optional>

#include "rs/runtime.h"
#include "rsimage/byte_sink.h"
#include "rsimage/files/row_source.h"
#include "rsimage/jpeg/encode.h"

namespace rsimage::detail {

struct PipelineShape {
  uint32_t group_rows = 0;  // rows handed from a worker to the coder at a time: a multiple of 8
  unsigned workers = 0;     // threads that convert and transform, besides the coder's: at least 1
};

// The shape for an image `width` x `height` when the caller has `threads` threads (its share of the
// context), or none when a single instance does as well: one thread, or too few groups to overlap.
std::optional<PipelineShape> pipeline_shape(uint32_t width, uint32_t height, unsigned threads);

// Encodes the image (options checked; no metadata, rewrite or restarts) in groups of `shape`. The source
// is read by one thread at a time and no more once this returns; the progress callback runs on the
// calling thread.
void encode_pipelined(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options,
                      PipelineShape shape);

}  // namespace rsimage::detail
