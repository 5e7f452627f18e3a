// Colour grading through a colour cube in the tiled layout. `root` blends the two cube entries on either
// side of the pixel's blue value, `approximated` takes the one entry at the pixel's levels; both then mix
// the graded colour with the source by the intensity `alpha` and return an opaque pixel.
#include "frame/tiled_cube.h"
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

RS_INFO(RS_INFO_CUBEGRADE);

RS_EXPORT rs_allocation rsAllocationIn = {};   // the source image
RS_EXPORT rs_allocation rsAllocationLut = {};  // the cube, tiled layout, at least 512 x 512
RS_EXPORT int16_t alpha = 0;                   // intensity 0..255: the cube colour weighs (alpha + 1) / 256

// The blend weight alpha + 1. An alpha outside 0..255 would push the blend beyond the source or the cube
// colour and wrap the stored byte, so it is clamped to that range first.
static inline __attribute__((always_inline)) int32_t intensityWeight() {
  const int32_t a = alpha;
  return (a < 0 ? 0 : a > 255 ? 255 : a) + 1;
}

// s + (t - s) * weight / 256, the division an arithmetic shift (rounding towards minus infinity): weight
// 256 gives t exactly, weight 1 gives s, or s - 1 where t < s. The result lies between s and t.
static inline __attribute__((always_inline)) uint8_t intensityBlend(int32_t s, int32_t t, int32_t weight) {
  return static_cast<uint8_t>(s + (((t - s) * weight) >> 8));
}

// lo + (hi - lo) * quarters / 4 with the division truncated towards zero (C++ integer division), so the
// result rounds towards lo and lies between lo and hi.
static inline __attribute__((always_inline)) uint8_t quarterBlend(int32_t lo, int32_t hi, int32_t quarters) {
  return static_cast<uint8_t>(lo + (quarters * (hi - lo)) / 4);
}

// Base and row stride of a bound pixel allocation, read once per run rather than once per cell: the
// handles do not change during a launch, and the compiler cannot tell that the output stores leave the
// allocation objects alone. The offset follows the frame's unsigned 32-bit rule.
struct PixelPlane {
  const uint8_t* base;
  uint32_t stride;
};

static inline __attribute__((always_inline)) PixelPlane pixelPlane(const rs_allocation& a) {
  return PixelPlane{rsAllocationBase(a), rsAllocationStride(a)};
}

static inline __attribute__((always_inline)) rs_pixel pixelAt(PixelPlane plane, uint32_t x, uint32_t y) {
  rs_pixel value;
  __builtin_memcpy(&value, plane.base + static_cast<uint32_t>(y * plane.stride + x * sizeof(rs_pixel)),
                   sizeof value);
  return value;
}

// The cube entry at levels (r, g, b).
static inline __attribute__((always_inline)) rs_pixel cubeEntry(PixelPlane lut, uint32_t r, uint32_t g,
                                                                uint32_t b) {
  return pixelAt(lut, rsTiledCubeColumn(r, b), rsTiledCubeRow(g, b));
}

#ifdef __SSE2__
// Four pixels at once, R, G, B, A of each in 16-bit lanes (two pixels per register). The operations are
// those of the scalar helpers above, lane by lane, so the results are the same to the bit.

// The intensity blend of four source pixels s with four graded pixels t; alpha 255.
static inline __attribute__((always_inline)) __m128i intensityBlend4(__m128i s, __m128i t, __m128i weight) {
  const __m128i zero = _mm_setzero_si128();
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i s16 = h ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
    const __m128i t16 = h ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
    const __m128i d = _mm_sub_epi16(t16, s16);  // -255 .. 255
    // (d * weight) >> 8 for a product of up to 17 bits: its high and low halves give the shifted value,
    // which fits 16 bits again (-255 .. 255).
    const __m128i high = _mm_mulhi_epi16(d, weight);
    const __m128i low = _mm_mullo_epi16(d, weight);
    const __m128i shifted = _mm_or_si128(_mm_slli_epi16(high, 8), _mm_srli_epi16(low, 8));
    half[h] = _mm_add_epi16(s16, shifted);  // between s and t: 0 .. 255
  }
  return _mm_or_si128(_mm_packus_epi16(half[0], half[1]), _mm_set1_epi32(static_cast<int>(0xff000000u)));
}

// The quarter blend of four lower entries with four upper ones, each pixel with its own weight 0..3
// (the lanes of `quarters`, all four lanes of a pixel alike).
static inline __attribute__((always_inline)) __m128i quarterBlend4(__m128i lo, __m128i hi, __m128i quarters) {
  const __m128i zero = _mm_setzero_si128();
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i lo16 = h ? _mm_unpackhi_epi8(lo, zero) : _mm_unpacklo_epi8(lo, zero);
    const __m128i hi16 = h ? _mm_unpackhi_epi8(hi, zero) : _mm_unpacklo_epi8(hi, zero);
    const __m128i q16 = h ? _mm_unpackhi_epi8(quarters, zero) : _mm_unpacklo_epi8(quarters, zero);
    const __m128i m = _mm_mullo_epi16(_mm_sub_epi16(hi16, lo16), q16);  // -765 .. 765
    // Division by 4 truncated towards zero: a negative product is raised by 3 before the shift.
    const __m128i towards_zero = _mm_and_si128(_mm_srai_epi16(m, 15), _mm_set1_epi16(3));
    half[h] = _mm_add_epi16(lo16, _mm_srai_epi16(_mm_add_epi16(m, towards_zero), 2));
  }
  return _mm_packus_epi16(half[0], half[1]);
}

static inline __attribute__((always_inline)) __m128i load4(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// The run shared by both kernels: each cell's source pixel, the graded colour for it, and the intensity
// blend of the two, always opaque. `entries(lut, p, lo, hi, quarters)` gives a pixel's two cube entries and
// the weight of the upper one (approximated: the same entry twice, weight 0). Four cells at a time go
// through the vector helpers; the rest through the scalar ones.
template <typename Entries>
static inline __attribute__((always_inline)) void gradeRun(const rs_launch* record, uint32_t x1, uint32_t x2,
                                                           Entries entries) {
  if (x1 >= x2) return;
  const int32_t weight = intensityWeight();
  const PixelPlane in = pixelPlane(rsAllocationIn);
  const PixelPlane lut = pixelPlane(rsAllocationLut);
  const uint32_t y = record->current[1];
  uint8_t* out = record->out[0];
  uint32_t x = x1;
#ifdef __SSE2__
  const __m128i weights = _mm_set1_epi16(static_cast<int16_t>(weight));
  for (; x2 - x >= 4; x += 4, out += 16) {
    // The four source pixels are adjacent: a valid allocation lies below 4 GiB, so the first one's
    // address plus 4, 8 and 12 is where the others are.
    const uint8_t* source = in.base + static_cast<uint32_t>(y * in.stride + x * sizeof(rs_pixel));
    alignas(16) rs_pixel p[4], lo[4], hi[4];
    alignas(16) uint8_t quarters[16];
    __builtin_memcpy(p, source, sizeof p);
    for (int i = 0; i < 4; ++i) {
      uint8_t w;
      entries(lut, p[i], lo[i], hi[i], w);
      quarters[4 * i] = quarters[4 * i + 1] = quarters[4 * i + 2] = quarters[4 * i + 3] = w;
    }
    const __m128i graded = quarterBlend4(load4(&lo[0].r), load4(&hi[0].r), load4(quarters));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), intensityBlend4(load4(&p[0].r), graded, weights));
  }
#endif
  for (; x < x2; ++x, out += 4) {
    const rs_pixel p = pixelAt(in, x, y);
    rs_pixel lo, hi;
    uint8_t w;
    entries(lut, p, lo, hi, w);
    const rs_pixel t{quarterBlend(lo.r, hi.r, w), quarterBlend(lo.g, hi.g, w), quarterBlend(lo.b, hi.b, w), 0};
    const rs_pixel result{intensityBlend(p.r, t.r, weight), intensityBlend(p.g, t.g, weight),
                          intensityBlend(p.b, t.b, weight), 255};
    __builtin_memcpy(out, &result, sizeof result);
  }
}

// The two entries share the pixel's red and green levels and differ only in blue: the lower blue level
// and the next one up, which stays at 63 at the top (blue 252..255) and equals the lower one when the
// blue fraction is 0. Every component is weighted by the blue fraction, so this is linear interpolation
// along the blue axis.
RS_EXPAND(root) {
  gradeRun(record, x1, x2, [](PixelPlane lut, rs_pixel p, rs_pixel& lo, rs_pixel& hi, uint8_t& quarters) {
    const uint32_t r = p.r >> 2;
    const uint32_t g = p.g >> 2;
    const uint32_t lower = p.b >> 2;
    const uint32_t upper = p.b + 3u > 255u ? 63u : (p.b + 3u) >> 2;
    quarters = p.b & 3;
    lo = cubeEntry(lut, r, g, lower);
    hi = cubeEntry(lut, r, g, upper);
  });
}

RS_EXPAND(approximated) {
  gradeRun(record, x1, x2, [](PixelPlane lut, rs_pixel p, rs_pixel& lo, rs_pixel& hi, uint8_t& quarters) {
    lo = hi = cubeEntry(lut, p.r >> 2, p.g >> 2, p.b >> 2);
    quarters = 0;
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationLut);
}
