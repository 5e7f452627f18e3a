// The per-pixel work of the smooth grade (rsimage/operations/smooth_grade.h): tetrahedral or trilinear
// interpolation in a colour table of any size, over the frame's lane type, one row segment at a time.
//
// It needs only the frame (no host types), so that test programs of every target can instantiate it.
//
// The prepared table (SmoothTable):
// - entries: size^3 words, red fastest, then green, then blue; each packs the entry's red, green and
//   blue in quarters of a level (0..1020) plus 2, half a level, so that truncating the interpolated value
//   rounds it: red in bits 0-9, green in 10-19, blue in 20-29.
// - axes[c][v]: where input value v (0..255) of component c falls in the grid: (f << 2 | tag) << 16 | i s,
//   the fraction f (0..1024, in 1024ths) of the way from the lower grid point i (0..size - 2) to i + 1,
//   the tag (2 for red, 1 for green, 0 for blue) that makes the three components' keys f << 2 | tag
//   distinct, so that sorting them orders equal fractions the same way everywhere, and i times the
//   stride s (1 for red; size for green and blue, the blue word's i s being multiplied by size once
//   more), at most 254 * 256, which fits the low 16 bits.
//
// Tetrahedral: with the fractions sorted, fmax >= fmid >= fmin, the colour is
//   (1024 - fmax) E0 + (fmax - fmid) E1 + (fmid - fmin) E2 + fmin E3
// where E0 is the entry at the lower corner, E1 one step up along the axis of fmax, E2 one step further
// along the axis of fmid, and E3 the opposite corner. The sum is in 4096ths of a level; the weights add up
// to 1024 exactly, so the half level in every entry adds 2048, and the 8-bit result sum >> 12 is the
// interpolated value rounded to nearest with halves up, at most (1022 * 1024) >> 12 = 255.
// Trilinear: the eight corners blended along red, then green, then blue, each step
//   a * 1024 + (b - a) * f
// exact in integers; after the green step the values are brought back to 4096ths of a level with
// (x + 512) >> 10, and the result is x >> 22, again to nearest with halves up (each step carries the
// entries' half level through exactly: 2048, then 2^21, then 2048 after the shift, then 2^21).
// Intensity: with t the graded 8-bit value, s the source's and w = intensity + 1 (1..256), the result is
//   s + (t - s) * w / 256, the quotient truncated towards zero (towards the source), so w = 256 gives t
//   and w = 1 gives s exactly. Alpha is the source's.
//
// Every operation is on 32-bit integers, so the scalar lanes, SSE2, AVX2, AVX-512 and NEON give the same
// bits; on x86 the table lookups of the wider widths are the processor's gathers.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "frame/lanes.h"

#if defined(RS_LANES_CHOSEN_AT_LOAD)
#include <immintrin.h>
#endif

namespace rsimage::detail {

struct SmoothTable {
  const uint32_t* entries = nullptr;
  const uint32_t* axes[3] = {nullptr, nullptr, nullptr};
  uint32_t size = 0;     // grid points per axis, 2..256
  int32_t weight = 256;  // intensity + 1
  bool trilinear = false;
};

constexpr uint32_t kSmoothFractionBits = 10;
constexpr uint32_t kSmoothOne = 1u << kSmoothFractionBits;

// The words of one axis (`tag` 2, 1, 0 for red, green, blue) of a table of `size` points whose domain
// along it is low..high. The position (v / 255 - low) / (high - low) * (size - 1), clamped to the grid,
// is worked out in double arithmetic, which is exact IEEE arithmetic on every target (no contraction, no
// x87), so every target gets the same words; with the domain 0..1 it is v * (size - 1) / 255, exact
// where it is whole. The fraction is rounded to nearest, halves away from zero.
inline void smooth_grade_place_axis(uint32_t size, double low, double high, uint32_t tag, uint32_t words[256]) {
  const uint32_t stride = tag == 2 ? 1 : size;
  const double last = size - 1;
  for (uint32_t v = 0; v < 256; ++v) {
    double position = (v - 255.0 * low) * last / (255.0 * (high - low));
    position = position > 0 ? (position < last ? position : last) : 0.0;  // a NaN becomes 0 too
    const uint32_t lower = std::min(static_cast<uint32_t>(position), size - 2);
    const uint32_t fraction = static_cast<uint32_t>(std::lround((position - lower) * kSmoothOne));
    words[v] = (fraction << 2 | tag) << 16 | lower * stride;
  }
}

namespace smooth {

template <unsigned N>
using Words = Lanes<int32_t, N>;

// table[index] lane by lane. The wider x86 widths use the gathers; these are left to the compiler to
// inline (not forced) because they are compiled for their extension, which the generic code around them
// is not until it is itself inlined into the function of that extension.
template <typename V>
RS_INLINE V lookup(const uint32_t* table, V index) {
  V v;
  for (unsigned i = 0; i < laneCount<V>; ++i) v[i] = static_cast<int32_t>(table[index[i]]);
  return v;
}
#if defined(RS_LANES_CHOSEN_AT_LOAD)
RS_TARGET_AVX2 static inline Words<8> lookup(const uint32_t* table, Words<8> index) {
  return lanesBits<Words<8>>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table),
                                                     lanesBits<__m256i>(index), 4));
}
RS_TARGET_AVX512 static inline Words<16> lookup(const uint32_t* table, Words<16> index) {
  return lanesBits<Words<16>>(
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, lanesBits<__m512i>(index), table, 4));
}
#endif

// The 8-bit result of one component from its graded value t and source s (both 0..255), by the intensity.
template <unsigned N>
RS_INLINE Words<N> byIntensity(Words<N> t, Words<N> s, int32_t weight) {
  const Words<N> d = t - s;
  const Words<N> negative = d < 0;  // all ones where negative
  const Words<N> magnitude = ((d ^ negative) - negative) * weight >> 8;
  return s + ((magnitude ^ negative) - negative);
}

// The three components' graded values in 4096ths of a level (tetrahedral) from the lane's axis words.
template <unsigned N>
RS_INLINE void tetrahedral(const SmoothTable& table, Words<N> base, Words<N> kr, Words<N> kg, Words<N> kb,
                           Words<N> out[3]) {
  const int32_t n = static_cast<int32_t>(table.size), n2 = n * n, diagonal = 1 + n + n2;
  const Words<N> high = lanesMax(lanesMax(kr, kg), kb), low = lanesMin(lanesMin(kr, kg), kb);
  const Words<N> middle = kr + kg + kb - high - low;
  const Words<N> one = lanesSplat<Words<N>>(1), across = lanesSplat<Words<N>>(n), up = lanesSplat<Words<N>>(n2);
  const Words<N> stepHigh = high == kr ? one : high == kg ? across : up;
  const Words<N> stepLow = low == kr ? one : low == kg ? across : up;
  const Words<N> fHigh = high >> 2, fMiddle = middle >> 2, fLow = low >> 2;
  const Words<N> w[4] = {static_cast<int32_t>(kSmoothOne) - fHigh, fHigh - fMiddle, fMiddle - fLow, fLow};
  const Words<N> e[4] = {lookup(table.entries, base), lookup(table.entries, base + stepHigh),
                         lookup(table.entries, base + diagonal - stepLow), lookup(table.entries, base + diagonal)};
  for (int c = 0; c < 3; ++c) {
    Words<N> sum = lanesSplat<Words<N>>(0);
    for (int k = 0; k < 4; ++k) sum += (e[k] >> (10 * c) & 1023) * w[k];
    out[c] = sum;
  }
}

template <unsigned N>
RS_INLINE Words<N> blendAlong(Words<N> a, Words<N> b, Words<N> f) {
  return a * static_cast<int32_t>(kSmoothOne) + (b - a) * f;
}

// The same in trilinear interpolation: the eight corners blended along red, green and blue.
template <unsigned N>
RS_INLINE void trilinear(const SmoothTable& table, Words<N> base, Words<N> kr, Words<N> kg, Words<N> kb,
                         Words<N> out[3]) {
  const int32_t n = static_cast<int32_t>(table.size), n2 = n * n;
  const Words<N> fr = kr >> 2, fg = kg >> 2, fb = kb >> 2;
  Words<N> e[8];
  for (int corner = 0; corner < 8; ++corner)
    e[corner] = lookup(table.entries, base + ((corner & 1) ? 1 : 0) + ((corner & 2) ? n : 0) + ((corner & 4) ? n2 : 0));
  for (int c = 0; c < 3; ++c) {
    Words<N> v[8];
    for (int corner = 0; corner < 8; ++corner) v[corner] = e[corner] >> (10 * c) & 1023;
    Words<N> along[4];  // along red, in 4096ths of a level
    for (int i = 0; i < 4; ++i) along[i] = blendAlong<N>(v[2 * i], v[2 * i + 1], fr);
    Words<N> across[2];  // along green, brought back to 4096ths of a level
    for (int i = 0; i < 2; ++i) across[i] = (blendAlong<N>(along[2 * i], along[2 * i + 1], fg) + 512) >> 10;
    out[c] = blendAlong<N>(across[0], across[1], fb);
  }
}

// N pixels from `in` to `out`, by the interpolation and with or without the intensity's mix.
template <unsigned N, bool Trilinear, bool Mixed>
RS_INLINE void cells(const SmoothTable& table, const uint8_t* in, uint8_t* out) {
  const Words<N> p = lanesLoad<Words<N>>(in);
  const Words<N> r = p & 255, g = p >> 8 & 255, b = p >> 16 & 255;
  const int32_t n = static_cast<int32_t>(table.size);
  const Words<N> ar = lookup(table.axes[0], r), ag = lookup(table.axes[1], g), ab = lookup(table.axes[2], b);
  const Words<N> base = (ar & 0xFFFF) + (ag & 0xFFFF) + (ab & 0xFFFF) * n;
  const Words<N> kr = ar >> 16, kg = ag >> 16, kb = ab >> 16;
  Words<N> sums[3], graded[3];
  if constexpr (Trilinear) {
    trilinear<N>(table, base, kr, kg, kb, sums);
    for (int c = 0; c < 3; ++c) graded[c] = sums[c] >> 22;
  } else {
    tetrahedral<N>(table, base, kr, kg, kb, sums);
    for (int c = 0; c < 3; ++c) graded[c] = sums[c] >> 12;
  }
  if constexpr (Mixed) {
    graded[0] = byIntensity<N>(graded[0], r, table.weight);
    graded[1] = byIntensity<N>(graded[1], g, table.weight);
    graded[2] = byIntensity<N>(graded[2], b, table.weight);
  }
  const Words<N> alpha = p & static_cast<int32_t>(0xFF000000u);
  lanesStore(out, Words<N>(graded[0] | graded[1] << 8 | graded[2] << 16 | alpha));
}

// `count` pixels: groups of N, the rest one at a time. The table is copied, so that its fields stay in
// registers however the stores to `out` might alias them.
template <unsigned N, bool Trilinear, bool Mixed>
RS_INLINE void runOf(const SmoothTable table, const uint8_t* in, uint8_t* out, uint32_t count) {
  uint32_t i = 0;
  if constexpr (N > 1)
    for (; i + N <= count; i += N) cells<N, Trilinear, Mixed>(table, in + 4 * i, out + 4 * i);
  for (; i < count; ++i) cells<1, Trilinear, Mixed>(table, in + 4 * i, out + 4 * i);
}

template <unsigned N>
RS_INLINE void run(const SmoothTable& table, const uint8_t* in, uint8_t* out, uint32_t count) {
  const bool mixed = table.weight != 256;
  if (table.trilinear)
    mixed ? runOf<N, true, true>(table, in, out, count) : runOf<N, true, false>(table, in, out, count);
  else
    mixed ? runOf<N, false, true>(table, in, out, count) : runOf<N, false, false>(table, in, out, count);
}

#if defined(RS_LANES_CHOSEN_AT_LOAD)
RS_TARGET_AVX2 __attribute__((noinline)) static void runAvx2(const SmoothTable& table, const uint8_t* in,
                                                              uint8_t* out, uint32_t count) {
  run<8>(table, in, out, count);
}
RS_TARGET_AVX512 __attribute__((noinline)) static void runAvx512(const SmoothTable& table, const uint8_t* in,
                                                                  uint8_t* out, uint32_t count) {
  run<16>(table, in, out, count);
}
#endif

}  // namespace smooth

// `count` RGBA pixels graded from `in` to `out` (which may be the same memory) on the lanes of width W:
// the scalar lanes, the build's own (SSE2 or NEON), or on x86 AVX2 or AVX-512, which the caller must
// know the processor to have. Every width gives the same bytes.
template <LaneWidth W>
inline void smooth_grade_run_at(const SmoothTable& table, const uint8_t* in, uint8_t* out, uint32_t count) {
  if constexpr (W == kLanesScalar) {
    smooth::run<1>(table, in, out, count);
  } else if constexpr (W == kLanes16) {
    smooth::run<laneCountAt<int32_t>(kLanesBase)>(table, in, out, count);
#if defined(RS_LANES_CHOSEN_AT_LOAD)
  } else if constexpr (W == kLanesAvx2) {
    smooth::runAvx2(table, in, out, count);
  } else {
    static_assert(W == kLanesAvx512, "scalar, 16-byte, AVX2 or AVX-512 lanes");
    smooth::runAvx512(table, in, out, count);
#endif
  }
}

// The same on the widest lanes this processor offers.
inline void smooth_grade_run(const SmoothTable& table, const uint8_t* in, uint8_t* out, uint32_t count) {
  rsLanes<kLanesAvx512, kLanesAvx2>(
      [](auto lanes, const SmoothTable* table, const uint8_t* in, uint8_t* out, uint32_t count) RS_BODY {
#if defined(RS_LANES_CHOSEN_AT_LOAD)
        if constexpr (lanes == kLanesAvx512)
          smooth::runAvx512(*table, in, out, count);
        else if constexpr (lanes == kLanesAvx2)
          smooth::runAvx2(*table, in, out, count);
        else
#endif
          smooth::run<laneCountAt<int32_t>(lanes)>(*table, in, out, count);
      },
      &table, in, out, count);
}

}  // namespace rsimage::detail
