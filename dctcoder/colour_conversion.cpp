// Kernel root: RGB to JFIF Y, Cb, Cr in single precision, one pixel per cell, into rsAllocationYUV.
//
// The halves of B in Cb and of R in Cr are integer halvings (255 gives 127), and the sums run in a fixed
// order, each product and sum rounded to single precision (no fused multiply-add, which the build forbids
// globally), so every result is defined to the bit and equal in both pointer widths. N pixels at a time go
// through the same operations in the N lanes of single-precision vectors (16 with AVX-512, 8 with AVX2,
// 4 with SSE2 or NEON); the pixels of a run that do not fill a group take narrower groups down to the
// scalar one, which gives the same bits.
//
// No value on this path is ever subnormal, so the NEON of armv7, which flushes subnormals to zero, gives
// the same bits as IEEE arithmetic: every product is 0 (a zero component) or at least 1 x 0.08131 > 2^-4
// in magnitude, and every float of magnitude 2^-4 or more is a multiple of 2^-27. Sums and differences of
// such values are multiples of 2^-27 again, and a result below 2^-4 needs at most 23 significant bits, so
// it is exact: every sum is 0 or at least 2^-27 in magnitude, far above the subnormal range (below 2^-126).
// A test walks every R, G, B through the same operations and finds no subnormal.
#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/lanes.h"

#if defined(RS_LANES_CHOSEN_AT_LOAD)
#include <immintrin.h>
#endif

template <unsigned N>
struct Ycc {
  Lanes<float, N> y, cb, cr;
};

// N pixels (4 bytes each, R in the low byte of each 32-bit lane) to Y, Cb and Cr.
template <unsigned N>
RS_INLINE Ycc<N> convertPixels(const uint8_t* pixels) {
  typedef Lanes<int32_t, N> I;
  typedef Lanes<float, N> F;
  const I p = lanesLoad<I>(pixels);
  const I byte = lanesSplat<I>(0xFF);
  const I ri = p & byte, gi = (p >> 8) & byte, bi = (p >> 16) & byte;
  const F r = lanesConvert<F>(ri), g = lanesConvert<F>(gi), b = lanesConvert<F>(bi);
  const F halfR = lanesConvert<F>(ri >> 1), halfB = lanesConvert<F>(bi >> 1);
  return {((g * 0.587f) + (r * 0.299f)) + (b * 0.114f),
          (((g * -0.33126f) + (r * -0.16874f)) + halfB) + 128.0f,
          ((halfR + (g * -0.41869f)) + (b * -0.08131f)) + 128.0f};
}

// Lanes 0 to 2 of N elements 16 bytes apart: lane 3 keeps what it held.
template <unsigned N>
RS_INLINE void storeElements(uint8_t* elements, const Ycc<N>& v) {
  if constexpr (N == 1) {
    const float ycc[3] = {v.y[0], v.cb[0], v.cr[0]};
    __builtin_memcpy(elements, ycc, sizeof ycc);
  } else if constexpr (N == 4) {
    // Y and Cb of each pixel as 8 bytes, then its Cr as 4.
    const Lanes<float, 4> yCb01 = __builtin_shufflevector(v.y, v.cb, 0, 4, 1, 5);
    const Lanes<float, 4> yCb23 = __builtin_shufflevector(v.y, v.cb, 2, 6, 3, 7);
    const Lanes<float, 2> pairs[4] = {lanesLowHalf(yCb01), lanesHighHalf(yCb01), lanesLowHalf(yCb23),
                                      lanesHighHalf(yCb23)};
    for (int i = 0; i < 4; ++i) {
      lanesStore(elements + i * sizeof(rs_float4), pairs[i]);
      const float cr = v.cr[i];
      __builtin_memcpy(elements + i * sizeof(rs_float4) + 2 * sizeof(float), &cr, sizeof cr);
    }
  } else {
    storeElements<N / 2>(elements, {lanesLowHalf(v.y), lanesLowHalf(v.cb), lanesLowHalf(v.cr)});
    storeElements<N / 2>(elements + N / 2 * sizeof(rs_float4),
                         {lanesHighHalf(v.y), lanesHighHalf(v.cb), lanesHighHalf(v.cr)});
  }
}

// `count` pixels: groups of Widest, then narrower groups (4, then single pixels).
template <unsigned Widest>
RS_INLINE void convertRun(const uint8_t* pixel, uint8_t* element, uint32_t count) {
  for (; count >= Widest; count -= Widest, pixel += Widest * sizeof(rs_pixel), element += Widest * sizeof(rs_float4))
    storeElements<Widest>(element, convertPixels<Widest>(pixel));
  if constexpr (Widest > 4) {
    convertRun<Widest / 2>(pixel, element, count);
  } else if constexpr (Widest == 4) {
    convertRun<1>(pixel, element, count);
  }
}

#if defined(RS_LANES_CHOSEN_AT_LOAD)
// Sixteen pixels as four 64-byte stores of four elements each, lane 3 of every element masked off.
template <int K>
RS_TARGET_AVX512 RS_INLINE void storeFourElementsMasked(uint8_t* elements, const Ycc<16>& v) {
  typedef Lanes<float, 16> F;
  const F yCb = __builtin_shufflevector(v.y, v.cb, 4 * K, 16 + 4 * K, 4 * K, 4 * K, 4 * K + 1, 17 + 4 * K, 4 * K,
                                        4 * K, 4 * K + 2, 18 + 4 * K, 4 * K, 4 * K, 4 * K + 3, 19 + 4 * K, 4 * K, 4 * K);
  const F ycc = __builtin_shufflevector(yCb, v.cr, 0, 1, 16 + 4 * K, 0, 4, 5, 17 + 4 * K, 0, 8, 9, 18 + 4 * K, 0,
                                        12, 13, 19 + 4 * K, 0);
  _mm512_mask_storeu_ps(elements + K * 4 * sizeof(rs_float4), 0x7777, lanesBits<__m512>(ycc));
}

RS_TARGET_AVX512 static void convertRunAvx512(const uint8_t* pixel, uint8_t* element, uint32_t count) {
  for (; count >= 16; count -= 16, pixel += 16 * sizeof(rs_pixel), element += 16 * sizeof(rs_float4)) {
    const Ycc<16> v = convertPixels<16>(pixel);
    storeFourElementsMasked<0>(element, v);
    storeFourElementsMasked<1>(element, v);
    storeFourElementsMasked<2>(element, v);
    storeFourElementsMasked<3>(element, v);
  }
  convertRun<8>(pixel, element, count);
}
#endif

// The widest groups of a run: 16 pixels with AVX-512 (its own stores), 8 with AVX2, 4 with SSE2 or NEON.
static void convertPixelRun(const uint8_t* pixel, uint8_t* element, uint32_t count) {
  rsLanes<kLanesAvx512, kLanesAvx2>(
      [](auto lanes, const uint8_t* pixel, uint8_t* element, uint32_t count) RS_BODY {
#if defined(RS_LANES_CHOSEN_AT_LOAD)
        if constexpr (lanes == kLanesAvx512)
          convertRunAvx512(pixel, element, count);
        else
#endif
          convertRun<laneCountAt<float>(lanes)>(pixel, element, count);
      },
      pixel, element, count);
}

// The cells of a run: input pixels 4 bytes apart from run.in, and their elements of rsAllocationYUV
// following each other from (x1, y), the handle read once per run.
RS_EXPAND(root) {
  rsRun(record, x1, x2, [](rs_run run) RS_BODY {
    convertPixelRun(run.in, rsElementAt(rsAllocationYUV, run.x1, run.y, sizeof(rs_float4)), run.cells);
  });
}
