// The coefficient rewrite of transcode_jpeg (encode.h) from a spool into a sink, so that neither the stream
// nor the result is held in memory beside the coefficients, which libjpeg-turbo holds whole: 6 bytes for
// every pixel of a full-resolution colour image (64 two-byte coefficients of each component per 8 x 8 pixels).
#pragma once

#include "jpeg/stream_spool.h"
#include "rsimage/byte_sink.h"
#include "rsimage/jpeg/encode.h"

namespace rsimage::detail {

// Rewrites the stream held in `stream` into `sink`, as transcode_jpeg does. Throws rsimage::Error for a
// stream the decoder refuses, and what the spool or the sink throws.
void transcode_jpeg(StreamSpool& stream, ByteSink& sink, const TranscodeOptions& options);

}  // namespace rsimage::detail
