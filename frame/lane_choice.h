// The lane width a kernel runs on: chosen once when its library is loaded, and one dispatch that compiles
// a kernel's body for every width it is written for and calls the widest one the processor allows.
//
// A kernel body is a generic lambda (marked RS_BODY, capturing nothing) whose first parameter `lanes`
// names the width as a constant (LanesAt<W>, compared with the LaneWidth values in `if constexpr` and
// given to laneCountAt); its other parameters are the arguments passed on to it:
//
//   rsLanes<kLanesAvx512, kLanesAvx2>([](auto lanes, const uint8_t* in, uint32_t count) RS_BODY {
//     convertRun<laneCountAt<float>(lanes)>(in, count);
//   }, in, count);
//
// The widths named are the wider ones the kernel has instantiations for, widest first; every kernel also
// has the build's own width, kLanesBase. On x86 each named width gets its instantiation compiled for the
// extension (a function of its own, RS_TARGET_AVX ... RS_TARGET_AVX512), taken when the processor and the
// system offer it, and the build's width runs in the calling function. ARM builds and the portable build
// (RS_LANES_PORTABLE, the build for tests) have one width only, so the dispatch is the one instantiation
// and nothing is asked. Every instantiation gives the same bits (frame/lanes.h); the width only decides
// how many values go through one instruction.
//
// Intrinsics of an extension cannot be written in the body itself (the lambda is compiled for the
// library's baseline before it is inlined): they live in functions marked with the extension's target,
// which the body calls for that width and the compiler then inlines into the instantiation.
#pragma once

#include <stdint.h>

#include "frame/inline.h"

// Lane widths, each implying the ones before it on x86. kLanes16 is SSE2 on x86 and NEON on ARM.
enum LaneWidth : uint8_t { kLanesScalar = 0, kLanes16 = 1, kLanesAvx = 2, kLanesAvx2 = 3, kLanesAvx512 = 4 };

// The width every kernel of the build has: one value per lane vector in the portable build.
#ifdef RS_LANES_PORTABLE
constexpr LaneWidth kLanesBase = kLanesScalar;
#else
constexpr LaneWidth kLanesBase = kLanes16;
#endif

// The width as a type, given to a kernel's body; it converts to its LaneWidth in constant expressions.
template <LaneWidth W>
struct LanesAt {
  constexpr operator LaneWidth() const { return W; }
};

// How many values of T one lane vector of width w holds: one in the scalar lanes, 16, 32 or 64 bytes'
// worth otherwise, except doubles on armv7, whose NEON has no double lanes.
template <typename T>
constexpr unsigned laneCountAt(LaneWidth w) {
#if defined(__arm__)
  if (__is_same(T, double)) return 1;
#endif
  return w == kLanesScalar ? 1 : w == kLanes16 ? 16 / sizeof(T) : w == kLanesAvx512 ? 64 / sizeof(T) : 32 / sizeof(T);
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(RS_LANES_PORTABLE)
#define RS_LANES_CHOSEN_AT_LOAD 1
#include <cpuid.h>

#define RS_TARGET_AVX __attribute__((target("avx")))
#define RS_TARGET_AVX2 __attribute__((target("avx2")))
#define RS_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

// The widest x86 extension that both the processor and the system support: AVX needs OSXSAVE and AVX in
// leaf 1 and the system's saving of the 256-bit halves (XCR0 bits 1 and 2); AVX2 its bit in leaf 7; the
// AVX-512 level needs F, DQ, BW, VL and the byte permutes (VBMI) that the encoder's masks use, and the
// saving of the mask and upper registers (XCR0 bits 5 to 7).
RS_INLINE LaneWidth lanesX86Widest() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kLanes16;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return kLanes16;
  unsigned state, high;
  __asm__("xgetbv" : "=a"(state), "=d"(high) : "c"(0));
  if ((state & 6u) != 6u) return kLanes16;
  if (__get_cpuid_max(0, nullptr) < 7) return kLanesAvx;
  __cpuid_count(7, 0, a, b, c, d);
  const unsigned avx2 = 1u << 5, avx512f = 1u << 16, avx512dq = 1u << 17, avx512bw = 1u << 30,
                 avx512vl = 1u << 31, avx512vbmi = 1u << 1;
  if (!(b & avx2)) return kLanesAvx;
  const unsigned wide = avx512f | avx512dq | avx512bw | avx512vl;
  if ((b & wide) == wide && (c & avx512vbmi) && (state & 0xE6u) == 0xE6u) return kLanesAvx512;
  return kLanesAvx2;
}

// The widest width of the processor, set once when the library is loaded (before any launch can run):
// asking the processor traps into the hypervisor on a virtual machine, too costly for every run. One
// source file of each library that dispatches defines it with RS_LANES_AT_LOAD (which is empty where
// there is nothing to choose).
extern __attribute__((visibility("hidden"))) LaneWidth rsLanesChosen;
#define RS_LANES_AT_LOAD                                                 \
  LaneWidth rsLanesChosen = kLanes16;                                    \
  __attribute__((constructor)) static void rsLanesChoose() { rsLanesChosen = lanesX86Widest(); }

// The instantiations for the wider widths, one function each, compiled for the extension.
template <typename Body, typename... Args>
RS_TARGET_AVX __attribute__((noinline)) static void rsLanesInAvx(Args... args) {
  Body{}(LanesAt<kLanesAvx>{}, args...);
}
template <typename Body, typename... Args>
RS_TARGET_AVX2 __attribute__((noinline)) static void rsLanesInAvx2(Args... args) {
  Body{}(LanesAt<kLanesAvx2>{}, args...);
}
template <typename Body, typename... Args>
RS_TARGET_AVX512 __attribute__((noinline)) static void rsLanesInAvx512(Args... args) {
  Body{}(LanesAt<kLanesAvx512>{}, args...);
}

// The instantiation for W, compiled for its extension.
template <LaneWidth W, typename Body, typename... Args>
RS_INLINE void rs_lanes_in(Args... args) {
  if constexpr (W == kLanesAvx) {
    rsLanesInAvx<Body>(args...);
  } else if constexpr (W == kLanesAvx2) {
    rsLanesInAvx2<Body>(args...);
  } else {
    static_assert(W == kLanesAvx512, "the wider widths are AVX, AVX2 and AVX-512");
    rsLanesInAvx512<Body>(args...);
  }
}

// The widest of W, Narrower... that the processor offers, else kLanesBase.
template <typename Body, LaneWidth W, LaneWidth... Narrower, typename... Args>
RS_INLINE void rs_lanes_from(Args... args) {
  if (rsLanesChosen >= W) return rs_lanes_in<W, Body>(args...);
  if constexpr (sizeof...(Narrower) > 0)
    rs_lanes_from<Body, Narrower...>(args...);
  else
    Body{}(LanesAt<kLanesBase>{}, args...);
}

// The wider widths of a dispatch: above kLanes16, each named once, widest first.
template <LaneWidth... Wider>
constexpr bool rs_lanes_descending() {
  unsigned previous = kLanesAvx512 + 1;
  bool descending = true;
  ((descending = descending && Wider < previous && Wider > kLanes16, previous = Wider), ...);
  return descending;
}
#else
#define RS_LANES_AT_LOAD
#endif

// body(LanesAt<W>{}, args...) for the widest W among `Wider` that the processor offers, else for
// kLanesBase.
template <LaneWidth... Wider, typename Body, typename... Args>
RS_INLINE void rsLanes(Body, Args... args) {
#ifdef RS_LANES_CHOSEN_AT_LOAD
  static_assert(rs_lanes_descending<Wider...>(), "wider widths above kLanes16, each named once, widest first");
  if constexpr (sizeof...(Wider) > 0) return rs_lanes_from<Body, Wider...>(args...);
#endif
  Body{}(LanesAt<kLanesBase>{}, args...);
}
