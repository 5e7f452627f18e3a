// huffmanEncode: the baseline Huffman coding of the blocks that forwardDCT left in rsAllocationQ, MCU by
// MCU (Y, Cb, Cr from the same 64 elements), with DC prediction per component and run-length coding of the
// AC coefficients in zigzag order.
#include "dctcoder/bit_writer.h"
#include "frame/elements.h"
#include "frame/exports.h"

const uint8_t jpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Largest magnitudes that baseline coding of 8-bit samples can code: DC differences of category 11 and AC
// coefficients of category 10. Values beyond them have no code in the tables, so they are clamped here
// rather than indexing past the tables; the blocks of forwardDCT never reach them.
static const int32_t kMaxDCDifference = 2047;
static const int32_t kMaxACCoefficient = 1023;

static inline __attribute__((always_inline)) int32_t clampMagnitude(int64_t v, int32_t limit) {
  return static_cast<int32_t>(v > limit ? limit : (v < -limit ? -limit : v));
}

// Number of significant bits of |v|; v is already within the codable range.
static inline __attribute__((always_inline)) int32_t category(int32_t v) {
  const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// The value bits after a code: v itself when positive, v - 1 when negative; appendBits keeps the low bits.
static inline __attribute__((always_inline)) uint32_t valueField(int32_t v) {
  return static_cast<uint32_t>(v < 0 ? v - 1 : v);
}

static inline __attribute__((always_inline)) void appendCode(BitWriter& w, const int32_t entry[2]) {
  appendBits(w, static_cast<uint32_t>(entry[kCode]), entry[kLength]);
}

// Codes one block of natural-order coefficients against `predictor`; returns the DC value that a decoder
// reconstructs (the block's own DC unless its difference had to be clamped), the next predictor.
static int32_t huffmanBlockEncoder(BitWriter& w, const int32_t block[64], int32_t predictor, int dcTable,
                                   int acTable) {
  const int32_t diff = clampMagnitude(static_cast<int64_t>(block[0]) - predictor, kMaxDCDifference);
  const int32_t dcCategory = category(diff);
  appendCode(w, dc_matrix[dcTable][dcCategory]);
  if (dcCategory > 0) appendBits(w, valueField(diff), dcCategory);

  const int32_t(*const ac)[2] = ac_matrix[acTable];
  int32_t run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t v = block[jpegNaturalOrder[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) appendCode(w, ac[0xF0]);
    const int32_t coded = clampMagnitude(v, kMaxACCoefficient);
    const int32_t s = category(coded);
    appendCode(w, ac[run * 16 + s]);
    appendBits(w, valueField(coded), s);
    run = 0;
  }
  if (run > 0) appendCode(w, ac[0x00]);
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
  BitWriter w = bitWriterOpen();
  int32_t y[64], cb[64], cr[64];
  for (uint32_t r = 0; r < rowCount; ++r) {
    // A partial last block (row length not a multiple of 64) is still coded in full.
    for (uint32_t e = 0; e < rowLength; e += 64) {
      const uint8_t* mcu = rsElementAt(rsAllocationQ, e, r, sizeof(rs_int4));
      for (int i = 0; i < 64; ++i) {
        int32_t lanes[3];  // lane 3 carries nothing and is not read
        __builtin_memcpy(lanes, mcu + i * sizeof(rs_int4), sizeof lanes);
        y[i] = lanes[0];
        cb[i] = lanes[1];
        cr[i] = lanes[2];
      }
      lastDCvalue[0] = huffmanBlockEncoder(w, y, lastDCvalue[0], 0, 0);
      lastDCvalue[1] = huffmanBlockEncoder(w, cb, lastDCvalue[1], 1, 1);
      lastDCvalue[2] = huffmanBlockEncoder(w, cr, lastDCvalue[2], 1, 1);
    }
  }
  bitWriterClose(w);
}
