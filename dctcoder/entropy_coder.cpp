// huffmanEncode: the baseline Huffman coding of the blocks that forwardDCT left in rsAllocationQ (T.81
// F.1.2), MCU by MCU (Y, Cb, Cr from the same 64 elements), with DC prediction per component and run-length
// coding of the AC coefficients in zigzag order. The coefficients are read where forwardDCT left them,
// through a table of their offsets in zigzag order; only the masks of the non-zero ones (nonzero_masks.cpp)
// look at all 64.
#include "dctcoder/code_writer.h"
#include "dctcoder/nonzero_masks.h"
#include "dctcoder/zigzag.h"
#include "frame/elements.h"
#include "frame/exports.h"

// Largest magnitudes that baseline coding of 8-bit samples can code: DC differences of category 11 and AC
// coefficients of category 10 (T.81 Tables F.1 and F.2). Values beyond them have no code in the tables, so
// they are clamped here rather than indexing past the tables; the blocks of forwardDCT never reach them.
static const int32_t kMaxDCDifference = 2047;
static const int32_t kMaxACCoefficient = 1023;

RS_INLINE int32_t clampMagnitude(int64_t v, int32_t limit) {
  return static_cast<int32_t>(v > limit ? limit : (v < -limit ? -limit : v));
}

// Number of significant bits of |v|, the category SSSS of T.81 Tables F.1 and F.2; v is already within the
// codable range.
RS_INLINE uint32_t category(int32_t v) {
  const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  return magnitude == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(magnitude));
}

// A code word followed by the value bits of v (category s): v itself when positive, v - 1 when negative,
// cut to its low s bits, the additional bits of T.81 F.1.2.1 (DC) and F.1.2.2 (AC). One field of code
// length + s bits, at most 16 + 11.
RS_INLINE void putCodeAndValue(CodeWriter& w, const int32_t entry[2], int32_t v, uint32_t s) {
  const uint32_t value = static_cast<uint32_t>(v < 0 ? v - 1 : v) & lowBitsMask(s);
  const uint32_t code = static_cast<uint32_t>(entry[kCode]);
  const uint32_t length = static_cast<uint32_t>(entry[kLength]);
  codeWriterPut(w, (code << s) | value, length + s);
}

RS_INLINE void putCode(CodeWriter& w, const int32_t entry[2]) {
  codeWriterPut(w, static_cast<uint32_t>(entry[kCode]), static_cast<uint32_t>(entry[kLength]));
}


RS_INLINE int32_t coefficientAt(const uint8_t* block, uint32_t k) {
  int32_t v;
  __builtin_memcpy(&v, block + kZigzag.at[k], sizeof v);
  return v;
}

// Codes one block, read in zigzag order from lane `block` - mcu of the MCU's elements, against
// `predictor`; `nonZero` has bit k set when coefficient k in zigzag order is not 0. Returns the DC value
// that a decoder reconstructs (the block's own DC unless its difference had to be clamped), the next
// predictor. The AC coefficients are visited through the bits of the mask: the distance between two set
// bits is the zero run, the same codes as walking all 63 positions.
//
// DC (T.81 F.1.2.1): the difference from the predictor, the previous block's DC of the same component,
// coded as its category with the DC table, then the additional bits. AC (T.81 F.1.2.2): each non-zero
// coefficient as the symbol RRRRSSSS, the zero run before it (0 to 15) and its category, with the AC table,
// then its additional bits; a run of 16 zeros or more first takes ZRL (0xF0) for each whole 16, and EOB
// (0x00) ends a block whose last coefficient (zigzag position 63) is zero.
RS_INLINE int32_t huffmanBlockEncoder(CodeWriter& w, const uint8_t* block, uint64_t nonZero, int32_t predictor,
                                      int dcTable, int acTable) {
  const int32_t diff = clampMagnitude(static_cast<int64_t>(coefficientAt(block, 0)) - predictor, kMaxDCDifference);
  putCodeAndValue(w, dc_matrix[dcTable][category(diff)], diff, category(diff));

  const int32_t(*const ac)[2] = ac_matrix[acTable];
  uint64_t remaining = nonZero & ~uint64_t{1};
  uint32_t last = 0;  // zigzag position of the last coefficient coded
  while (remaining != 0) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(remaining));
    remaining &= remaining - 1;
    uint32_t run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) putCode(w, ac[0xF0]);  // ZRL
    const int32_t coded = clampMagnitude(coefficientAt(block, k), kMaxACCoefficient);
    const uint32_t s = category(coded);
    putCodeAndValue(w, ac[run * 16 + s], coded, s);
  }
  if (last != 63) putCode(w, ac[0x00]);  // EOB: zeros up to the end of the block
  return predictor + diff;
}

struct HuffmanEncodeArgs {
  uint32_t rowLength;  // coefficient elements of each row to code, 64 per block
  uint32_t rowCount;   // rows of rsAllocationQ to code, from row 0
};

RS_HELPER(huffmanEncode, HuffmanEncodeArgs) {
  const uint32_t rowLength = args->rowLength;
  const uint32_t rowCount = args->rowCount;
  if (rowCount == 0 || rowLength == 0) return;
  CodeWriter w = codeWriterOpen();
  for (uint32_t r = 0; r < rowCount; ++r) {
    // A partial last block (row length not a multiple of 64) is still coded in full.
    for (uint32_t e = 0; e < rowLength; e += 64) {
      const uint8_t* mcu = rsElementAt(rsAllocationQ, e, r, sizeof(rs_int4));
      uint64_t nonZero[3];
      zigzagNonZeroMasks(mcu, nonZero);
      lastDCvalue[0] = huffmanBlockEncoder(w, mcu, nonZero[0], lastDCvalue[0], 0, 0);
      lastDCvalue[1] = huffmanBlockEncoder(w, mcu + 4, nonZero[1], lastDCvalue[1], 1, 1);
      lastDCvalue[2] = huffmanBlockEncoder(w, mcu + 8, nonZero[2], lastDCvalue[2], 1, 1);
    }
  }
  codeWriterClose(w);
}
