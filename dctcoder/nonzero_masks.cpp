// The non-zero masks of an MCU (nonzero_masks.h), in the widest lanes the processor offers.
//
// Every path reads the same 64 elements and sets the same bits. The scalar one tests each coefficient in
// zigzag order. The lane path takes four elements of consecutive zigzag positions at a time, tests all 16
// lanes at once and narrows the results to one bit each (bit 4 j + c for position j and lane c); the bits of
// each component are then gathered out of that interleaving. With AVX-512 the coefficients are narrowed to
// bytes 64 at a time and each component's bytes permuted into zigzag order, tested 64 at once.
#include "dctcoder/nonzero_masks.h"

#include "dctcoder/zigzag.h"
#include "frame/lanes.h"

#if defined(RS_LANES_CHOSEN_AT_LOAD)
#include <immintrin.h>
#endif

// Bits 4 j + c of a word, j = 0 .. 15, moved to bit j.
RS_INLINE uint64_t everyFourthBit(uint64_t word, unsigned c) {
  uint64_t x = (word >> c) & 0x1111111111111111u;
  x = (x | (x >> 3)) & 0x0303030303030303u;
  x = (x | (x >> 6)) & 0x000F000F000F000Fu;
  x = (x | (x >> 12)) & 0x000000FF000000FFu;
  return (x | (x >> 24)) & 0xFFFFu;
}

// A build takes the lane path or the scalar one below, never both.
[[maybe_unused]] RS_INLINE void nonZeroMasksInFours(const uint8_t* mcu, uint64_t masks[3]) {
  typedef Lanes<int32_t, 4> I4;
  uint64_t interleaved[4];  // zigzag positions 16 w .. 16 w + 15 in word w
  for (int w = 0; w < 4; ++w) {
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
      const int k = 16 * w + 4 * q;
      const I4 four[4] = {lanesLoad<I4>(mcu + kZigzag.at[k]), lanesLoad<I4>(mcu + kZigzag.at[k + 1]),
                          lanesLoad<I4>(mcu + kZigzag.at[k + 2]), lanesLoad<I4>(mcu + kZigzag.at[k + 3])};
      word |= static_cast<uint64_t>(lanesNonZeroBits(four)) << (16 * q);
    }
    interleaved[w] = word;
  }
  for (unsigned c = 0; c < 3; ++c)
    masks[c] = everyFourthBit(interleaved[0], c) | (everyFourthBit(interleaved[1], c) << 16) |
               (everyFourthBit(interleaved[2], c) << 32) | (everyFourthBit(interleaved[3], c) << 48);
}

[[maybe_unused]] RS_INLINE void nonZeroMasksScalar(const uint8_t* mcu, uint64_t masks[3]) {
  uint64_t m[3] = {0, 0, 0};
  for (int k = 0; k < 64; ++k) {
    int32_t v[3];
    __builtin_memcpy(v, mcu + kZigzag.at[k], sizeof v);
    for (int c = 0; c < 3; ++c) m[c] |= static_cast<uint64_t>(v[c] != 0) << k;
  }
  for (int c = 0; c < 3; ++c) masks[c] = m[c];
}

#if defined(RS_LANES_CHOSEN_AT_LOAD)
// The AVX-512 masks narrow the coefficients with saturation (a non-zero value stays non-zero): four
// 64-byte loads of 16 elements become one vector of 64 bytes, two saturating packs per pair and one per
// quad, which leave lane c of element 16 g + 4 q + l at byte 16 l + 4 q + c of group g's vector. Each
// component's bytes in zigzag order are then permuted out of the four group vectors, from groups 0 and 1
// or groups 2 and 3 as the natural index is below 32 or not.
struct PackedZigzag {
  uint8_t index[3][64];  // byte of the pair of groups that holds zigzag position k of lane c
  uint64_t upperPair;    // bit k set where position k lies in groups 2 and 3
};
static constexpr PackedZigzag packedZigzag() {
  PackedZigzag p{};
  for (int k = 0; k < 64; ++k) {
    const int e = jpegNaturalOrder[k], g = e / 16, q = (e % 16) / 4, l = e % 4;
    for (int c = 0; c < 3; ++c) p.index[c][k] = static_cast<uint8_t>(64 * (g % 2) + 16 * l + 4 * q + c);
    if (g >= 2) p.upperPair |= uint64_t{1} << k;
  }
  return p;
}
static constexpr PackedZigzag kPackedZigzag = packedZigzag();

RS_TARGET_AVX512 static void nonZeroMasksAvx512(const uint8_t* mcu, uint64_t masks[3]) {
  __m512i groups[4];
  for (int g = 0; g < 4; ++g) {
    const uint8_t* at = mcu + g * 16 * 16;
    const __m512i pairs01 = _mm512_packs_epi32(_mm512_loadu_si512(at), _mm512_loadu_si512(at + 64));
    const __m512i pairs23 = _mm512_packs_epi32(_mm512_loadu_si512(at + 128), _mm512_loadu_si512(at + 192));
    groups[g] = _mm512_packs_epi16(pairs01, pairs23);
  }
  for (int c = 0; c < 3; ++c) {
    const __m512i index = _mm512_loadu_si512(kPackedZigzag.index[c]);
    const __m512i lower = _mm512_permutex2var_epi8(groups[0], index, groups[1]);
    const __m512i upper = _mm512_permutex2var_epi8(groups[2], index, groups[3]);
    const __m512i zigzag = _mm512_mask_blend_epi8(kPackedZigzag.upperPair, lower, upper);
    masks[c] = _mm512_test_epi8_mask(zigzag, zigzag);
  }
}
#endif

void zigzagNonZeroMasks(const uint8_t* mcu, uint64_t masks[3]) {
  rsLanes<kLanesAvx512>(
      [](auto lanes, const uint8_t* mcu, uint64_t* masks) RS_BODY {
        if constexpr (lanes == kLanesScalar)
          nonZeroMasksScalar(mcu, masks);
#if defined(RS_LANES_CHOSEN_AT_LOAD)
        else if constexpr (lanes == kLanesAvx512)
          nonZeroMasksAvx512(mcu, masks);
#endif
        else
          nonZeroMasksInFours(mcu, masks);
      },
      mcu, masks);
}
