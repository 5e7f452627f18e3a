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

#define RS_LANES_INLINE static inline __attribute__((always_inline))

template <typename V>
RS_LANES_INLINE V lanesLoad(const void* at) {
  V v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

template <typename V>
RS_LANES_INLINE void lanesStore(void* at, V v) {
  __builtin_memcpy(at, &v, sizeof v);
}

// Every lane set to `value`.
template <typename V>
RS_LANES_INLINE V lanesSplat(LaneElement<V> value) {
  return V{} + value;
}

// Lane by lane conversion, as a cast of each value would convert it (floating to integer truncates).
template <typename To, typename From>
RS_LANES_INLINE To lanesConvert(From v) {
  static_assert(laneCount<To> == laneCount<From>, "conversions keep the lane count");
  return __builtin_convertvector(v, To);
}

// The same bytes seen as other lanes.
template <typename To, typename From>
RS_LANES_INLINE To lanesBits(From v) {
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
