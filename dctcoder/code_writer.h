// The bit writer as the entropy coder uses it: the same stream as the append operation of bit_writer.h,
// with a 64-bit accumulator so that a code word and its value field go in as one field and whole bytes go
// out four at a time.
//
// The entropy coder's fields are at most 16 + 11 bits, far below the 24-bit window limit of the append
// operation, so every field's bits reach the stream and the two writers give the same bytes. A CodeWriter
// takes the pending bits from the shared accumulator when it opens and hands the bits that do not yet fill
// a byte back when it closes, in the window layout that the append operation expects; between the two
// nothing else may touch byteCount or the accumulator.
#pragma once

#include <stdint.h>

#include "dctcoder/encoder_state.h"

struct CodeWriter {
  uint8_t* bytes;    // the write buffer's base
  uint32_t count;    // byteCount
  uint64_t bits;     // the pending bits, right-aligned (the newest in bit 0); above them left-overs
  uint32_t pending;  // how many: 0 to 31 between fields
};

RS_INLINE uint32_t lowBitsMask(uint32_t n) {
  return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

RS_INLINE CodeWriter codeWriterOpen() {
  // bufferPutBits pending bits stand at window bits 23 down to 24 - bufferPutBits.
  const uint32_t pending = static_cast<uint32_t>(bufferPutBits);
  return CodeWriter{rsAllocationBase(rsAllocationWriteBuffer), static_cast<uint32_t>(byteCount),
                    (bufferPutBuffer >> (24 - pending)) & lowBitsMask(pending), pending};
}

// One byte of coded data, with a stuffed 0x00 after 0xFF (T.81 F.1.2.3), so that no marker code appears
// inside the entropy-coded data.
RS_INLINE void codeWriterByte(CodeWriter& w, uint8_t byte) {
  w.bytes[w.count++] = byte;
  if (byte == 0xFF) w.bytes[w.count++] = 0x00;
}

// Writes the oldest 32 pending bits. Four bytes without 0xFF among them (nearly always) go out in one
// store, most significant byte first; otherwise byte by byte with stuffing.
RS_INLINE void codeWriterWord(CodeWriter& w) {
  w.pending -= 32;
  const uint32_t word = static_cast<uint32_t>(w.bits >> w.pending);
  const uint32_t inverted = ~word;  // a 0xFF byte of word is a zero byte here
  if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
    const uint32_t bigEndian = __builtin_bswap32(word);
    __builtin_memcpy(w.bytes + w.count, &bigEndian, sizeof bigEndian);
    w.count += 4;
  } else {
    codeWriterByte(w, static_cast<uint8_t>(word >> 24));
    codeWriterByte(w, static_cast<uint8_t>(word >> 16));
    codeWriterByte(w, static_cast<uint8_t>(word >> 8));
    codeWriterByte(w, static_cast<uint8_t>(word));
  }
}

// Appends a field of `size` bits (at most 32), given with no bits set above them.
RS_INLINE void codeWriterPut(CodeWriter& w, uint32_t field, uint32_t size) {
  w.bits = (w.bits << size) | field;
  w.pending += size;
  if (w.pending >= 32) codeWriterWord(w);
}

// Writes the remaining whole bytes and leaves the up to 7 bits left over pending in the shared accumulator,
// left-justified in its 24-bit window with zeros below.
RS_INLINE void codeWriterClose(CodeWriter& w) {
  while (w.pending >= 8) {
    w.pending -= 8;
    codeWriterByte(w, static_cast<uint8_t>(w.bits >> w.pending));
  }
  byteCount = static_cast<int32_t>(w.count);
  bufferPutBuffer = (static_cast<uint32_t>(w.bits) & lowBitsMask(w.pending)) << (24 - w.pending);
  bufferPutBits = static_cast<int32_t>(w.pending);
}
