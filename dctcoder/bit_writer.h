// The append operation of the bit writer, inline so that the entropy coder pays no call per field.
//
// A BitWriter holds the accumulator and the write position in locals while a run of fields is appended;
// bitWriterOpen loads them from the shared state and bitWriterClose stores them back. Between the two
// nothing else may touch byteCount or the accumulator.
#pragma once

#include <stdint.h>

#include "dctcoder/encoder_state.h"

struct BitWriter {
  uint8_t* bytes;     // the write buffer's base
  uint32_t count;     // byteCount
  uint32_t window;    // bufferPutBuffer
  uint32_t pending;   // bufferPutBits
};

RS_INLINE BitWriter bitWriterOpen() {
  return BitWriter{rsAllocationBase(rsAllocationWriteBuffer), static_cast<uint32_t>(byteCount),
                   bufferPutBuffer, static_cast<uint32_t>(bufferPutBits)};
}

RS_INLINE void bitWriterClose(const BitWriter& w) {
  byteCount = static_cast<int32_t>(w.count);
  bufferPutBuffer = w.window;
  bufferPutBits = static_cast<int32_t>(w.pending);
}

// Writes window bits 16 to 23 as the next byte, with a stuffed 0x00 after 0xFF (T.81 F.1.2.3), while a
// whole byte is pending.
RS_INLINE void bitWriterEmitBytes(BitWriter& w) {
  while (w.pending >= 8) {
    const uint8_t byte = static_cast<uint8_t>(w.window >> 16);
    w.bytes[w.count++] = byte;
    if (byte == 0xFF) w.bytes[w.count++] = 0x00;
    w.window <<= 8;
    w.pending -= 8;
  }
}

// Adds the low `size` bits of `code` to the stream, most significant first. A field that does not fit the
// 24-bit window next to the pending bits (size 18 and more) comes out as zero bits. A negative size
// appends nothing, and sizes of 32 and more are masked without an undefined shift.
RS_INLINE void appendBits(BitWriter& w, uint32_t code, int32_t size) {
  if (size < 0) return;
  const uint32_t width = static_cast<uint32_t>(size);
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  w.pending += width;  // pending <= 7 and width <= INT32_MAX: no wrap
  if (w.pending <= 24) w.window |= (code & mask) << (24 - w.pending);
  bitWriterEmitBytes(w);
}

// Final flush (bit_writer.cpp): the pending bits go out as one last byte, zero-padded (not with the 1-bits
// of T.81 F.1.2.3); the accumulator is left empty.
void finalFlush();
