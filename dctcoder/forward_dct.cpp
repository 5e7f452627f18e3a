// Kernel forwardDCT: level shift, two-dimensional AAN scaled DCT in double precision, and quantisation of
// one 8 x 8 block of Y, Cb and Cr, done by the block's top-left cell; every other cell does nothing.
//
// The block's coefficients go to row y / 8 of rsAllocationQ, elements x * 8 to x * 8 + 63, in natural
// order, lanes Y, Cb, Cr (lane 3 is written as 0). Every operation is one IEEE double operation in the
// order given, so the coefficients are the same to the bit in both pointer widths.
//
// The three components are independent, so they travel side by side in SSE2 lanes: every position of the
// working block is two vectors of two doubles, [Y, Cb] and [Cr, filler]. Each lane sees exactly the scalar
// sequence of operations of the transform and the quantisation; running them in more lanes changes no
// result. The filler lane starts as the constant -128 and is quantised with a divisor of 0, so it ends as 0
// and is what lane 3 of the coefficient element receives. Where the processor and the system offer AVX, one
// vector of four doubles holds [Y, Cb, Cr, filler] instead: the same operations in the same lanes.
#include <cpuid.h>
#include <immintrin.h>

#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"

// The doubles nearest to these nine-place decimals, not full-precision cosines.
static const double C1 = 0.707106781;
static const double C2 = 0.382683433;
static const double C3 = 0.5411961;
static const double C4 = 1.306562965;

// The 8-point AAN transform in every lane of d[0] .. d[7] (vectors of doubles, two or four lanes); output k
// goes back to d[k]. Each operator is one IEEE operation per lane; the build never fuses them.
template <typename V>
static inline __attribute__((always_inline)) void aanTransform(V d[8]) {
  const V s0 = d[0] + d[7], s7 = d[0] - d[7];
  const V s1 = d[1] + d[6], s6 = d[1] - d[6];
  const V s2 = d[2] + d[5], s5 = d[2] - d[5];
  const V s3 = d[3] + d[4], s4 = d[3] - d[4];
  // Even part.
  const V e0 = s0 + s3, e3 = s0 - s3;
  const V e1 = s1 + s2, e2 = s1 - s2;
  d[0] = e0 + e1;
  d[4] = e0 - e1;
  const V z1 = (e2 + e3) * C1;
  d[2] = e3 + z1;
  d[6] = e3 - z1;
  // Odd part; each product is rounded before it is added.
  const V k0 = s4 + s5, k1 = s5 + s6, k2 = s6 + s7;
  const V z5 = (k0 - k2) * C2;
  const V z2 = C3 * k0 + z5;
  const V z4 = C4 * k2 + z5;
  const V z3 = k1 * C1;
  const V z11 = s7 + z3, z13 = s7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// Half away from zero, then truncation, in both lanes: adding 0.5 carrying the sign bit of p adds -0.5
// exactly when p < 0 and +0.5 otherwise; a negative zero gets -0.5 instead of +0.5, which truncates to the
// same 0. The two integers land in the low half of the result.
static inline __attribute__((always_inline)) __m128i quantise(__m128d raw, __m128d divisors) {
  const __m128d p = _mm_mul_pd(raw, divisors);
  const __m128d half = _mm_or_pd(_mm_and_pd(p, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
  return _mm_cvttpd_epi32(_mm_add_pd(p, half));
}

static void encodeBlock(uint32_t x, uint32_t y) {
  // Working block in natural layout: position (i, j), i horizontal and j vertical, at j * 8 + i; after the
  // two passes position (u, v) holds frequency n = v * 8 + u.
  __m128d yCb[64], crFill[64];
  // Lanes Y, Cb, Cr keep their samples; lane 3 becomes 0, so the filler is -128 whatever lane 3 held.
  const __m128 keepThree = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 minus128 = _mm_set1_ps(-128.0f);

  // Gather, level shift in single precision, widen, and the row pass of each row as it arrives. Every row
  // is done before any column: the two orders round differently.
  for (uint32_t j = 0; j < 8; ++j) {
    // Elements (x .. x + 7, y + j) follow each other (offsets stay below 4 GiB).
    const uint8_t* row = rsElementAt(rsAllocationYUV, x, y + j, sizeof(rs_float4));
    __m128d lo[8], hi[8];
    for (int i = 0; i < 8; ++i) {
      const __m128 e = _mm_loadu_ps(reinterpret_cast<const float*>(row + i * sizeof(rs_float4)));
      const __m128 shifted = _mm_add_ps(_mm_and_ps(e, keepThree), minus128);
      lo[i] = _mm_cvtps_pd(shifted);
      hi[i] = _mm_cvtps_pd(_mm_movehl_ps(shifted, shifted));
    }
    aanTransform(lo);
    aanTransform(hi);
    for (int i = 0; i < 8; ++i) {
      yCb[j * 8 + i] = lo[i];
      crFill[j * 8 + i] = hi[i];
    }
  }
  // Column pass.
  for (int i = 0; i < 8; ++i) {
    __m128d lo[8], hi[8];
    for (int j = 0; j < 8; ++j) {
      lo[j] = yCb[j * 8 + i];
      hi[j] = crFill[j * 8 + i];
    }
    aanTransform(lo);
    aanTransform(hi);
    for (int j = 0; j < 8; ++j) {
      yCb[j * 8 + i] = lo[j];
      crFill[j * 8 + i] = hi[j];
    }
  }

  // Quantisation straight into rsAllocationQ: Y with the luminance divisor, Cb and Cr with the
  // chrominance one, the filler with 0.
  uint8_t* out = rsElementAt(rsAllocationQ, x * 8, y / 8, sizeof(rs_int4));
  for (int n = 0; n < 64; ++n) {
    const __m128d yCbDivisors = _mm_loadh_pd(_mm_load_sd(&divisorsLuminance[n]), &divisorsChrominance[n]);
    const __m128d crDivisors = _mm_load_sd(&divisorsChrominance[n]);
    const __m128i lanes = _mm_unpacklo_epi64(quantise(yCb[n], yCbDivisors), quantise(crFill[n], crDivisors));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n * sizeof(rs_int4)), lanes);
  }
}

// The same block with one AVX vector of four doubles per position: [Y, Cb, Cr, filler].
__attribute__((target("avx"))) static void encodeBlockAvx(uint32_t x, uint32_t y) {
  __m256d work[64];
  const __m128 keepThree = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 minus128 = _mm_set1_ps(-128.0f);
  for (uint32_t j = 0; j < 8; ++j) {
    const uint8_t* row = rsElementAt(rsAllocationYUV, x, y + j, sizeof(rs_float4));
    __m256d d[8];
    for (int i = 0; i < 8; ++i) {
      const __m128 e = _mm_loadu_ps(reinterpret_cast<const float*>(row + i * sizeof(rs_float4)));
      d[i] = _mm256_cvtps_pd(_mm_add_ps(_mm_and_ps(e, keepThree), minus128));
    }
    aanTransform(d);
    for (int i = 0; i < 8; ++i) work[j * 8 + i] = d[i];
  }
  for (int i = 0; i < 8; ++i) {
    __m256d d[8];
    for (int j = 0; j < 8; ++j) d[j] = work[j * 8 + i];
    aanTransform(d);
    for (int j = 0; j < 8; ++j) work[j * 8 + i] = d[j];
  }
  uint8_t* out = rsElementAt(rsAllocationQ, x * 8, y / 8, sizeof(rs_int4));
  const __m256d signBit = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5);
  for (int n = 0; n < 64; ++n) {
    const __m256d divisors = _mm256_set_pd(0.0, divisorsChrominance[n], divisorsChrominance[n], divisorsLuminance[n]);
    const __m256d p = _mm256_mul_pd(work[n], divisors);
    const __m256d rounded = _mm256_add_pd(p, _mm256_or_pd(_mm256_and_pd(p, signBit), half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n * sizeof(rs_int4)), _mm256_cvttpd_epi32(rounded));
  }
}

// AVX needs the processor's support and the system's saving of the 256-bit registers (XCR0 bits 1 and 2).
static bool avxUsable() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;
}

// Asked once when the library is loaded, before any launch can run: asking the processor costs a trap into
// the hypervisor on a virtual machine, too much for every run.
static bool useAvx = false;
__attribute__((constructor)) static void chooseLanes() { useAvx = avxUsable(); }

// The launch's input allocation only sets the grid; its elements are never read, so this loop does not
// touch the input pointer at all.
RS_EXPAND(forwardDCT) {
  if (x1 >= x2) return;
  const uint32_t y = record->current[1];
  if (y & 7) return;
  // The block columns of the run, counted in 64 bits so that a run near the top of the range cannot wrap.
  const uint64_t first = (uint64_t{x1} + 7) & ~uint64_t{7};
  if (useAvx) {
    for (uint64_t x = first; x < x2; x += 8) encodeBlockAvx(static_cast<uint32_t>(x), y);
  } else {
    for (uint64_t x = first; x < x2; x += 8) encodeBlock(static_cast<uint32_t>(x), y);
  }
}
