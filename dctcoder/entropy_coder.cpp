// huffmanEncode: the baseline Huffman coding of the blocks that forwardDCT left in rsAllocationQ, MCU by
// MCU (Y, Cb, Cr from the same 64 elements), with DC prediction per component and run-length coding of the
// AC coefficients in zigzag order.
#include <emmintrin.h>

#include "dctcoder/code_writer.h"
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
static inline __attribute__((always_inline)) uint32_t category(int32_t v) {
  const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  return magnitude == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(magnitude));
}

// A code word followed by the value bits of v (category s): v itself when positive, v - 1 when negative,
// cut to its low s bits. One field of code length + s bits, at most 16 + 11.
static inline __attribute__((always_inline)) void putCodeAndValue(CodeWriter& w, const int32_t entry[2],
                                                                  int32_t v, uint32_t s) {
  const uint32_t value = static_cast<uint32_t>(v < 0 ? v - 1 : v) & lowBitsMask(s);
  const uint32_t code = static_cast<uint32_t>(entry[kCode]);
  const uint32_t length = static_cast<uint32_t>(entry[kLength]);
  codeWriterPut(w, (code << s) | value, length + s);
}

static inline __attribute__((always_inline)) void putCode(CodeWriter& w, const int32_t entry[2]) {
  codeWriterPut(w, static_cast<uint32_t>(entry[kCode]), static_cast<uint32_t>(entry[kLength]));
}

// One bit per coefficient of a zigzag-ordered block, bit k set when coefficient k is not 0.
static inline __attribute__((always_inline)) uint64_t nonZeroMask(const int32_t zigzag[64]) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int group = 0; group < 4; ++group) {
    const __m128i* v = reinterpret_cast<const __m128i*>(zigzag + group * 16);
    // Zero tests of 16 coefficients, narrowed to one byte each in order, then one bit each.
    const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v), zero),
                                        _mm_cmpeq_epi32(_mm_loadu_si128(v + 1), zero));
    const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v + 2), zero),
                                         _mm_cmpeq_epi32(_mm_loadu_si128(v + 3), zero));
    const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    mask |= static_cast<uint64_t>(~zeros & 0xFFFFu) << (group * 16);
  }
  return mask;
}

// Codes one block, given in zigzag order, against `predictor`; returns the DC value that a decoder
// reconstructs (the block's own DC unless its difference had to be clamped), the next predictor. The AC
// coefficients are visited through the bits of the non-zero mask: the distance between two set bits is the
// zero run, the same codes as walking all 63 positions.
static int32_t huffmanBlockEncoder(CodeWriter& w, const int32_t zigzag[64], int32_t predictor, int dcTable,
                                   int acTable) {
  const int32_t diff = clampMagnitude(static_cast<int64_t>(zigzag[0]) - predictor, kMaxDCDifference);
  putCodeAndValue(w, dc_matrix[dcTable][category(diff)], diff, category(diff));

  const int32_t(*const ac)[2] = ac_matrix[acTable];
  uint64_t remaining = nonZeroMask(zigzag) & ~uint64_t{1};
  uint32_t last = 0;  // zigzag position of the last coefficient coded
  while (remaining != 0) {
    const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(remaining));
    remaining &= remaining - 1;
    uint32_t run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) putCode(w, ac[0xF0]);
    const int32_t coded = clampMagnitude(zigzag[k], kMaxACCoefficient);
    const uint32_t s = category(coded);
    putCodeAndValue(w, ac[run * 16 + s], coded, s);
  }
  if (last != 63) putCode(w, ac[0x00]);  // zeros up to the end of the block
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
  alignas(16) int32_t y[64], cb[64], cr[64];
  for (uint32_t r = 0; r < rowCount; ++r) {
    // A partial last block (row length not a multiple of 64) is still coded in full.
    for (uint32_t e = 0; e < rowLength; e += 64) {
      const uint8_t* mcu = rsElementAt(rsAllocationQ, e, r, sizeof(rs_int4));
      // The three blocks in zigzag order; lane 3 carries nothing and is not read.
      for (int k = 0; k < 64; ++k) {
        const uint8_t* element = mcu + jpegNaturalOrder[k] * sizeof(rs_int4);
        __builtin_memcpy(&y[k], element, sizeof y[k]);
        __builtin_memcpy(&cb[k], element + 4, sizeof cb[k]);
        __builtin_memcpy(&cr[k], element + 8, sizeof cr[k]);
      }
      lastDCvalue[0] = huffmanBlockEncoder(w, y, lastDCvalue[0], 0, 0);
      lastDCvalue[1] = huffmanBlockEncoder(w, cb, lastDCvalue[1], 1, 1);
      lastDCvalue[2] = huffmanBlockEncoder(w, cr, lastDCvalue[2], 1, 1);
    }
  }
  codeWriterClose(w);
}
