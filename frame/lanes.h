// The lane type that every vectorised kernel is written over: Lanes<T, N> is N values of T side by side,
// one compiler vector (GCC and Clang vector extensions), and every operator acts lane by lane with exactly
// the IEEE or integer operation that the same operator performs on one T. A kernel written once as a
// template over its lane count therefore gives the same bits for every N; N = 1 is the scalar instantiation.
//
// Which instruction set carries the lanes is the compiler's choice for the target it builds for: 16-byte
// vectors are SSE2 registers on x86 and NEON registers on ARM; 32- and 64-byte vectors are one AVX or
// AVX-512 register inside a function compiled for that extension (the instantiations of frame/lane_choice.h)
// and pairs or quads of narrower registers elsewhere. Doubles on armv7 have no NEON lanes and run on the scalar
// floating-point unit, lane after lane. The build forbids contraction, so a * b + c stays two roundings.
//
// Only what the operators cannot say lives here as functions: loads and stores at any alignment, splats,
// conversions and reinterpretations, and the few reductions (a bit per lane) that each instruction set
// spells differently.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/inline.h"
#include "frame/lane_choice.h"

template <typename T, unsigned N>
struct rs_lanes_of {
  static_assert(N >= 1 && (N & (N - 1)) == 0, "lane counts are powers of two");
  typedef T type __attribute__((vector_size(sizeof(T) * N)));
};

template <typename T, unsigned N>
using Lanes = typename rs_lanes_of<T, N>::type;

// The element type and lane count of a lane vector.
template <typename T>
struct rs_lane_value {
  typedef T type;
};
template <typename T>
struct rs_lane_value<T&> {
  typedef T type;
};
template <typename T>
struct rs_lane_value<T&&> {
  typedef T type;
};
template <typename V>
using LaneElement = typename rs_lane_value<decltype(static_cast<V*>(nullptr)[0][0])>::type;
template <typename V>
constexpr unsigned laneCount = sizeof(V) / sizeof(LaneElement<V>);

template <typename V>
RS_INLINE V lanesLoad(const void* at) {
  V v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

template <typename V>
RS_INLINE void lanesStore(void* at, V v) {
  __builtin_memcpy(at, &v, sizeof v);
}

// Every lane set to `value`.
template <typename V>
RS_INLINE V lanesSplat(LaneElement<V> value) {
  return V{} + value;
}

// Lane by lane conversion, as a cast of each value would convert it (floating to integer truncates).
template <typename To, typename From>
RS_INLINE To lanesConvert(From v) {
  static_assert(laneCount<To> == laneCount<From>, "conversions keep the lane count");
  return __builtin_convertvector(v, To);
}

// The same bytes seen as other lanes.
template <typename To, typename From>
RS_INLINE To lanesBits(From v) {
  static_assert(sizeof(To) == sizeof(From), "reinterpretation keeps the size");
  To to;
  __builtin_memcpy(&to, &v, sizeof to);
  return to;
}

// The instruction sets whose own spellings the functions below use. The portable build (RS_LANES_PORTABLE,
// see frame/lane_choice.h for the widths) uses none.
#if defined(__x86_64__) || defined(__i386__)
#define RS_LANES_X86 1
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#define RS_LANES_NEON 1
#endif

// ---- Operations of the image kernels (stack blur, cube grading, cross-fade) ----

// Lane by lane the smaller and the larger value.
template <typename V>
RS_INLINE V lanesMin(V a, V b) {
  return a < b ? a : b;
}
template <typename V>
RS_INLINE V lanesMax(V a, V b) {
  return a > b ? a : b;
}

// Lane i holds `first` + i.
template <typename V>
RS_INLINE V lanesIota(LaneElement<V> first) {
  V v{};
  for (unsigned i = 0; i < laneCount<V>; ++i) v[i] = static_cast<LaneElement<V>>(first + i);
  return v;
}

#if defined(__SSE2__) && !defined(RS_LANES_PORTABLE)
#include <emmintrin.h>
#endif

// The N bytes at `at` widened to the N unsigned 32-bit lanes of V, and N such lanes, each at most 255,
// narrowed back to bytes at `at`. The compiler spells the plain conversions as a byte at a time on SSE2,
// so 4 and 8 lanes there take the unpacking and packing instructions instead (the packs saturate, which
// no value at most 255 reaches): the same values either way.
template <typename V>
RS_INLINE V lanesLoadWidened(const void* at) {
  static_assert(__is_same(LaneElement<V>, uint32_t), "unsigned 32-bit lanes");
#if defined(__SSE2__) && !defined(RS_LANES_PORTABLE)
  if constexpr (sizeof(V) == 16) {
    int word;
    __builtin_memcpy(&word, at, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    return (V)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  } else if constexpr (sizeof(V) == 32) {
    using Half = Lanes<uint32_t, 4>;
    const Half low = lanesLoadWidened<Half>(at);
    const Half high = lanesLoadWidened<Half>(static_cast<const uint8_t*>(at) + 4);
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  } else
#endif
    return lanesConvert<V>(lanesLoad<Lanes<uint8_t, laneCount<V>>>(at));
}

template <typename V>
RS_INLINE void lanesStoreNarrowed(void* at, V v) {
  static_assert(__is_same(LaneElement<V>, uint32_t), "unsigned 32-bit lanes");
#if defined(__SSE2__) && !defined(RS_LANES_PORTABLE)
  if constexpr (sizeof(V) == 16) {
    const __m128i words = _mm_packs_epi32((__m128i)v, (__m128i)v);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    __builtin_memcpy(at, &bytes, sizeof bytes);
  } else if constexpr (sizeof(V) == 32) {
    lanesStoreNarrowed(at, __builtin_shufflevector(v, v, 0, 1, 2, 3));
    lanesStoreNarrowed(static_cast<uint8_t*>(at) + 4, __builtin_shufflevector(v, v, 4, 5, 6, 7));
  } else
#endif
    lanesStore(at, lanesConvert<Lanes<uint8_t, laneCount<V>>>(v));
}

// ---- Operations added for the encoder (dctcoder): joining and splitting lane vectors, and the sign bits of
// 16 bytes as a 16-bit mask.

#include <utility>

#if defined(RS_LANES_X86) && !defined(RS_LANES_PORTABLE)
#include <emmintrin.h>
#endif
#if defined(RS_LANES_NEON) && !defined(RS_LANES_PORTABLE)
#include <arm_neon.h>
#endif

template <typename V, size_t... I>
RS_INLINE auto rs_lanes_pick(V a, V b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, I...);
}
template <typename V, size_t Offset, size_t... I>
RS_INLINE auto rs_lanes_pick_from(V a, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, a, (I + Offset)...);
}

// `low` in lanes 0 .. N - 1, `high` in lanes N .. 2N - 1.
template <typename V>
RS_INLINE Lanes<LaneElement<V>, 2 * laneCount<V>> lanesConcat(V low, V high) {
  return rs_lanes_pick(low, high, std::make_index_sequence<2 * laneCount<V>>());
}

// Lanes 0 .. N/2 - 1 and N/2 .. N - 1 of a vector of N lanes.
template <typename V>
RS_INLINE Lanes<LaneElement<V>, laneCount<V> / 2> lanesLowHalf(V v) {
  return rs_lanes_pick_from<V, 0>(v, std::make_index_sequence<laneCount<V> / 2>());
}
template <typename V>
RS_INLINE Lanes<LaneElement<V>, laneCount<V> / 2> lanesHighHalf(V v) {
  return rs_lanes_pick_from<V, laneCount<V> / 2>(v, std::make_index_sequence<laneCount<V> / 2>());
}

// Bit i set where lane i of 16 signed bytes is negative. x86 has the instruction; NEON has none, so the
// sign of each byte selects its bit weight and the weights of each half are summed.
RS_INLINE uint32_t lanesSignMask(Lanes<int8_t, 16> v) {
#if defined(RS_LANES_X86) && !defined(RS_LANES_PORTABLE)
  return static_cast<uint32_t>(_mm_movemask_epi8(lanesBits<__m128i>(v)));
#elif defined(RS_LANES_NEON) && !defined(RS_LANES_PORTABLE)
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(vreinterpretq_u8_s8(vshrq_n_s8(lanesBits<int8x16_t>(v), 7)), weights);
#if defined(__aarch64__)
  return vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
#else
  uint8x8_t sum = vpadd_u8(vget_low_u8(bits), vget_high_u8(bits));
  sum = vpadd_u8(sum, sum);
  sum = vpadd_u8(sum, sum);
  return vget_lane_u8(sum, 0) | (static_cast<uint32_t>(vget_lane_u8(sum, 1)) << 8);
#endif
#else
  uint32_t mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= static_cast<uint32_t>(v[i] < 0) << i;
  return mask;
#endif
}

// Bit 4 i + j set where lane j of v[i] is not 0, for four vectors of four 32-bit lanes: the zero tests
// narrowed to one byte each (16 bytes in order), then one bit each.
RS_INLINE uint32_t lanesNonZeroBits(const Lanes<int32_t, 4> v[4]) {
#if defined(RS_LANES_X86) && !defined(RS_LANES_PORTABLE)
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(lanesBits<__m128i>(v[0]), zero),
                                      _mm_cmpeq_epi32(lanesBits<__m128i>(v[1]), zero));
  const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(lanesBits<__m128i>(v[2]), zero),
                                       _mm_cmpeq_epi32(lanesBits<__m128i>(v[3]), zero));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFFu;
#elif defined(RS_LANES_NEON) && !defined(RS_LANES_PORTABLE)
  // Narrowing moves halve each test twice; no lane is lost, the tests are all ones or all zeros.
  const uint16x8_t low = vcombine_u16(vmovn_u32(vtstq_s32(lanesBits<int32x4_t>(v[0]), lanesBits<int32x4_t>(v[0]))),
                                      vmovn_u32(vtstq_s32(lanesBits<int32x4_t>(v[1]), lanesBits<int32x4_t>(v[1]))));
  const uint16x8_t high = vcombine_u16(vmovn_u32(vtstq_s32(lanesBits<int32x4_t>(v[2]), lanesBits<int32x4_t>(v[2]))),
                                       vmovn_u32(vtstq_s32(lanesBits<int32x4_t>(v[3]), lanesBits<int32x4_t>(v[3]))));
  return lanesSignMask(lanesBits<Lanes<int8_t, 16>>(vcombine_u8(vmovn_u16(low), vmovn_u16(high))));
#else
  uint32_t bits = 0;
  for (unsigned i = 0; i < 4; ++i)
    for (unsigned j = 0; j < 4; ++j) bits |= static_cast<uint32_t>(v[i][j] != 0) << (4 * i + j);
  return bits;
#endif
}
