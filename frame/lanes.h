// The lane type that every vectorised kernel is written over: Lanes<T, N> is N values of T side by side,
// one compiler vector (GCC and Clang vector extensions), and every operator acts lane by lane with exactly
// the IEEE or integer operation that the same operator performs on one T. A kernel written once as a
// template over its lane count therefore gives the same bits for every N; N = 1 is the scalar instantiation.
//
// Which instruction set carries the lanes is the compiler's choice for the target it builds for: 16-byte
// vectors are SSE2 registers on x86 and NEON registers on ARM; 32- and 64-byte vectors are one AVX or
// AVX-512 register inside a function compiled for that extension (RS_TARGET_AVX2, RS_TARGET_AVX512) and
// pairs or quads of narrower registers elsewhere. Doubles on armv7 have no NEON lanes and run on the scalar
// floating-point unit, lane after lane. The build forbids contraction, so a * b + c stays two roundings.
//
// Only what the operators cannot say lives here as functions: loads and stores at any alignment, splats,
// conversions and reinterpretations, and the few reductions (a bit per lane) that each instruction set
// spells differently.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/inline.h"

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

// Where each target's widest useful lanes come from. x86 functions that use 32- or 64-byte lanes in
// their own registers are compiled for the extension and chosen at load time by the library.
#if defined(__x86_64__) || defined(__i386__)
#define RS_LANES_X86 1
#define RS_TARGET_AVX __attribute__((target("avx")))
#define RS_TARGET_AVX2 __attribute__((target("avx2")))
#define RS_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#define RS_LANES_NEON 1
#endif
#if defined(__aarch64__)
#define RS_LANES_NEON_DOUBLES 1  // NEON holds doubles only on aarch64
#endif

// ---- Operations of the image kernels (stack blur, cube grading, cross-fade) ----
//
// Lane widths: RS_LANES_PORTABLE (a build for tests) gives every kernel its scalar instantiation, one value
// per lane vector and no processor detection. Otherwise a kernel's own lanes are 16 bytes (SSE2 on x86,
// NEON on ARM), and on x86 a library that defines RS_LANES_AVX2_AT_LOAD also carries 32-byte instantiations
// compiled for AVX2, which it takes when the processor and the system offer AVX2.

#ifdef RS_LANES_PORTABLE
template <typename T>
constexpr unsigned laneNative = 1;
#else
template <typename T>
constexpr unsigned laneNative = 16 / sizeof(T);
#endif
template <typename T>
constexpr unsigned laneAvx2 = 32 / sizeof(T);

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

#if defined(RS_LANES_X86) && !defined(RS_LANES_PORTABLE)
#define RS_LANES_AVX2_CHOICE 1
#include <cpuid.h>

// The widest x86 extension that both the processor and the system support, each implying the ones before
// it: AVX needs OSXSAVE and AVX in leaf 1 and the system's saving of the 256-bit halves (XCR0 bits 1 and
// 2); AVX2 its bit in leaf 7; the AVX-512 level needs F, DQ, BW, VL and the byte permutes (VBMI) that the
// encoder's masks use, and the saving of the mask and upper registers (XCR0 bits 5 to 7).
enum X86Lanes { kLanesSse2 = 0, kLanesAvx = 1, kLanesAvx2 = 2, kLanesAvx512 = 3 };

RS_INLINE int lanesX86Widest() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kLanesSse2;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return kLanesSse2;
  unsigned state, high;
  __asm__("xgetbv" : "=a"(state), "=d"(high) : "c"(0));
  if ((state & 6u) != 6u) return kLanesSse2;
  if (__get_cpuid_max(0, nullptr) < 7) return kLanesAvx;
  __cpuid_count(7, 0, a, b, c, d);
  const unsigned avx2 = 1u << 5, avx512f = 1u << 16, avx512dq = 1u << 17, avx512bw = 1u << 30,
                 avx512vl = 1u << 31, avx512vbmi = 1u << 1;
  if (!(b & avx2)) return kLanesAvx;
  const unsigned wide = avx512f | avx512dq | avx512bw | avx512vl;
  if ((b & wide) == wide && (c & avx512vbmi) && (state & 0xE6u) == 0xE6u) return kLanesAvx512;
  return kLanesAvx2;
}

RS_INLINE bool lanesAvx2Usable() { return lanesX86Widest() >= kLanesAvx2; }

// Defines `static bool name`, set once when the library is loaded (before any launch can run) to whether
// AVX2 lanes can be used: asking the processor traps into the hypervisor on a virtual machine, too costly
// for every run.
#define RS_LANES_AVX2_AT_LOAD(name) \
  static bool name = false;         \
  __attribute__((constructor)) static void name##Choose() { name = lanesAvx2Usable(); }
#endif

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
