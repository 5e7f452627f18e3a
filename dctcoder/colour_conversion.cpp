// Kernel root: RGB to JFIF Y, Cb, Cr in single precision, one pixel per cell, into rsAllocationYUV.
//
// The halves of B in Cb and of R in Cr are integer halvings (255 gives 127), and the sums run in a fixed
// order, each product and sum rounded to single precision (no fused multiply-add, which the build forbids
// globally), so every result is defined to the bit and equal in both pointer widths. Four pixels at a time
// go through the same operations in the four lanes of SSE2 single-precision vectors; the pixels of a run
// that do not fill a group of four take the scalar path, which gives the same bits.
#include <emmintrin.h>

#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"

// Stores lanes 0 to 2 of an element: lane 3 keeps what it held.
static inline __attribute__((always_inline)) void storeYCbCr(uint8_t* element, const float ycc[3]) {
  __builtin_memcpy(element, ycc, 3 * sizeof(float));
}

static inline __attribute__((always_inline)) void convertPixel(const uint8_t* pixel, uint8_t* element) {
  const float r = static_cast<float>(pixel[0]);
  const float g = static_cast<float>(pixel[1]);
  const float b = static_cast<float>(pixel[2]);
  const float halfR = static_cast<float>(pixel[0] >> 1);
  const float halfB = static_cast<float>(pixel[2] >> 1);
  const float ycc[3] = {
      ((g * 0.587f) + (r * 0.299f)) + (b * 0.114f),
      (((g * -0.33126f) + (r * -0.16874f)) + halfB) + 128.0f,
      ((halfR + (g * -0.41869f)) + (b * -0.08131f)) + 128.0f,
  };
  storeYCbCr(element, ycc);
}

// Four pixels (16 bytes, R in the low byte of each 32-bit lane) to four elements.
static inline __attribute__((always_inline)) void convertFourPixels(const uint8_t* pixels, uint8_t* elements) {
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i ri = _mm_and_si128(p, byteMask);
  const __m128i gi = _mm_and_si128(_mm_srli_epi32(p, 8), byteMask);
  const __m128i bi = _mm_and_si128(_mm_srli_epi32(p, 16), byteMask);
  const __m128 r = _mm_cvtepi32_ps(ri), g = _mm_cvtepi32_ps(gi), b = _mm_cvtepi32_ps(bi);
  const __m128 halfR = _mm_cvtepi32_ps(_mm_srli_epi32(ri, 1));
  const __m128 halfB = _mm_cvtepi32_ps(_mm_srli_epi32(bi, 1));
  const __m128 offset = _mm_set1_ps(128.0f);
  const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, _mm_set1_ps(0.587f)), _mm_mul_ps(r, _mm_set1_ps(0.299f))),
                              _mm_mul_ps(b, _mm_set1_ps(0.114f)));
  const __m128 cb = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, _mm_set1_ps(-0.33126f)), _mm_mul_ps(r, _mm_set1_ps(-0.16874f))), halfB),
      offset);
  const __m128 cr = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(halfR, _mm_mul_ps(g, _mm_set1_ps(-0.41869f))), _mm_mul_ps(b, _mm_set1_ps(-0.08131f))),
      offset);
  // Interleave: Y and Cb of each pixel as 8 bytes, then its Cr as 4; lane 3 is not written.
  const __m128 yCb01 = _mm_unpacklo_ps(y, cb), yCb23 = _mm_unpackhi_ps(y, cb);
  float* e = reinterpret_cast<float*>(elements);
  _mm_storel_pi(reinterpret_cast<__m64*>(e + 0), yCb01);
  _mm_store_ss(e + 2, cr);
  _mm_storeh_pi(reinterpret_cast<__m64*>(e + 4), yCb01);
  _mm_store_ss(e + 6, _mm_shuffle_ps(cr, cr, 1));
  _mm_storel_pi(reinterpret_cast<__m64*>(e + 8), yCb23);
  _mm_store_ss(e + 10, _mm_movehl_ps(cr, cr));
  _mm_storeh_pi(reinterpret_cast<__m64*>(e + 12), yCb23);
  _mm_store_ss(e + 14, _mm_shuffle_ps(cr, cr, 3));
}

// The cells x1 .. x2 - 1 of row y: input pixels 4 bytes apart from the record's first input pointer, and
// their elements of rsAllocationYUV following each other from (x1, y), the handle read once per run.
RS_EXPAND(root) {
  if (x1 >= x2) return;
  const uint8_t* pixel = record->in[0];
  uint8_t* element = rsElementAt(rsAllocationYUV, x1, record->current[1], sizeof(rs_float4));
  uint32_t cells = x2 - x1;
  for (; cells >= 4; cells -= 4, pixel += 4 * sizeof(rs_pixel), element += 4 * sizeof(rs_float4))
    convertFourPixels(pixel, element);
  for (; cells > 0; --cells, pixel += sizeof(rs_pixel), element += sizeof(rs_float4)) convertPixel(pixel, element);
}
