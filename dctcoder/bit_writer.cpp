// bufferIt, the append operation offered to the host, and the final flush that writeEOI runs.
#include "dctcoder/bit_writer.h"
#include "frame/exports.h"

struct BufferItArgs {
  uint32_t code;
  int32_t size;
};

RS_HELPER(bufferIt, BufferItArgs) {
  BitWriter w = bitWriterOpen();
  appendBits(w, args->code, args->size);
  bitWriterClose(w);
}

// Writes the pending bits as one last byte padded with zero bits (never 0xFF, so never stuffed) and
// empties the accumulator. T.81 (B.1.1.5, F.1.2.3) pads the last byte before a marker with 1-bits; the end
// of this encoder's stream keeps its zero bits, which decoders pass over as padding. The host's restart
// intervals append seven 1-bits before this flush, so their last bytes are padded with ones.
void finalFlush() {
  BitWriter w = bitWriterOpen();
  bitWriterEmitBytes(w);
  if (w.pending > 0) w.bytes[w.count++] = static_cast<uint8_t>(w.window >> 16);
  w.window = 0;
  w.pending = 0;
  bitWriterClose(w);
}
