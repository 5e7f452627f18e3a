// The non-zero masks of an MCU (nonzero_masks.h), in the widest lanes the processor offers.
//
// Every path reads the same 64 elements and sets the same bits. The scalar one tests each coefficient in
// zigzag order. The lane path takes four elements of consecutive zigzag positions at a time, tests all 16
// lanes at once and narrows the results to one bit each (bit 4 j + c for position j and lane c); the bits of
// each component are then gathered out of that interleaving. With AVX-512 the elements are tested in
// natural order, 16 lanes per instruction, and the bits of each component, gathered in natural order, are
// put into zigzag order by one byte permute.
#include "dctcoder/nonzero_masks.h"

#include "dctcoder/lane_choice.h"
#include "dctcoder/zigzag.h"
#include "frame/lanes.h"

#if defined(RS_DCT_X86_CHOICE)
#include <immintrin.h>
#endif

#if defined(RS_DCT_VECTOR_LANES)
// Bits 4 j + c of a word, j = 0 .. 15, moved to bit j.
RS_LANES_INLINE uint64_t everyFourthBit(uint64_t word, unsigned c) {
  uint64_t x = (word >> c) & 0x1111111111111111u;
  x = (x | (x >> 3)) & 0x0303030303030303u;
  x = (x | (x >> 6)) & 0x000F000F000F000Fu;
  x = (x | (x >> 12)) & 0x000000FF000000FFu;
  return (x | (x >> 24)) & 0xFFFFu;
}

RS_LANES_INLINE void nonZeroMasksInFours(const uint8_t* mcu, uint64_t masks[3]) {
  typedef Lanes<int32_t, 4> I4;
  typedef Lanes<int32_t, 16> I16;
  uint64_t interleaved[4];  // zigzag positions 16 w .. 16 w + 15 in word w
  for (int w = 0; w < 4; ++w) {
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
      const int k = 16 * w + 4 * q;
      const I16 four = lanesConcat(lanesConcat(lanesLoad<I4>(mcu + kZigzag.at[k]), lanesLoad<I4>(mcu + kZigzag.at[k + 1])),
                                   lanesConcat(lanesLoad<I4>(mcu + kZigzag.at[k + 2]), lanesLoad<I4>(mcu + kZigzag.at[k + 3])));
      const Lanes<int8_t, 16> nonZero = lanesConvert<Lanes<int8_t, 16>>(four != 0);
      word |= static_cast<uint64_t>(lanesSignMask(nonZero)) << (16 * q);
    }
    interleaved[w] = word;
  }
  for (unsigned c = 0; c < 3; ++c)
    masks[c] = everyFourthBit(interleaved[0], c) | (everyFourthBit(interleaved[1], c) << 16) |
               (everyFourthBit(interleaved[2], c) << 32) | (everyFourthBit(interleaved[3], c) << 48);
}

#endif

#if defined(RS_DCT_X86_CHOICE)
// Bits c, c + 4, c + 8, ... of a word of 64 (16 elements of four lanes), packed into 16 bits.
RS_TARGET_AVX512_CODER RS_LANES_INLINE uint64_t laneBits(uint64_t word, unsigned c) {
#if defined(__x86_64__)
  return _pext_u64(word, 0x1111111111111111u << c);
#else
  return _pext_u32(static_cast<uint32_t>(word), 0x11111111u << c) |
         (_pext_u32(static_cast<uint32_t>(word >> 32), 0x11111111u << c) << 8);
#endif
}

RS_TARGET_AVX512_CODER static void nonZeroMasksAvx512(const uint8_t* mcu, uint64_t masks[3]) {
  uint64_t natural[4];  // elements 16 g .. 16 g + 15 in word g, bit 4 e + c
  for (int g = 0; g < 4; ++g) {
    uint64_t word = 0;
    for (int q = 0; q < 4; ++q) {
      const __m512i four = _mm512_loadu_si512(mcu + (16 * g + 4 * q) * 16);
      word |= static_cast<uint64_t>(_mm512_test_epi32_mask(four, four)) << (16 * q);
    }
    natural[g] = word;
  }
  const __m512i zigzag = lanesLoad<__m512i>(jpegNaturalOrder);
  for (unsigned c = 0; c < 3; ++c) {
    const uint64_t inNaturalOrder = laneBits(natural[0], c) | (laneBits(natural[1], c) << 16) |
                                    (laneBits(natural[2], c) << 32) | (laneBits(natural[3], c) << 48);
    masks[c] = _mm512_movepi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, zigzag, _mm512_movm_epi8(inNaturalOrder)));
  }
}

void zigzagNonZeroMasks(const uint8_t* mcu, uint64_t masks[3]) {
  if (x86Lanes >= kLanesAvx512) return nonZeroMasksAvx512(mcu, masks);
  nonZeroMasksInFours(mcu, masks);
}
#elif defined(RS_LANES_NEON) && !defined(RS_LANES_PORTABLE)
void zigzagNonZeroMasks(const uint8_t* mcu, uint64_t masks[3]) { nonZeroMasksInFours(mcu, masks); }
#else
RS_LANES_INLINE void nonZeroMasksScalar(const uint8_t* mcu, uint64_t masks[3]) {
  uint64_t m[3] = {0, 0, 0};
  for (int k = 0; k < 64; ++k) {
    int32_t v[3];
    __builtin_memcpy(v, mcu + kZigzag.at[k], sizeof v);
    for (int c = 0; c < 3; ++c) m[c] |= static_cast<uint64_t>(v[c] != 0) << k;
  }
  for (int c = 0; c < 3; ++c) masks[c] = m[c];
}

void zigzagNonZeroMasks(const uint8_t* mcu, uint64_t masks[3]) { nonZeroMasksScalar(mcu, masks); }
#endif
