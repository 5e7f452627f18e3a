// The stack blur of lines of pixels, in place: a triangle-weighted moving average whose cost per pixel
// does not depend on the radius. Three running sums move along a line: the weighted sum of the window,
// the incoming sum (the pixels after the centre) and the outgoing sum (the window's start up to and
// including the centre). Each step takes the outgoing sum off the weighted sum, swaps the pixel leaving the
// window for the one entering it in a ring of 2r + 1 slots (the stack), and adds the incoming sum back.
//
// Every component (R, G, B and A) of every pixel has sums of its own in an unsigned 32-bit lane. The alpha
// lane is summed along with the others but never used: a written pixel keeps its alpha, and its colour is
// clamped to it. The blur is written once over lanes of N components: one component per lane vector in the
// scalar instantiation, a pixel per SSE2 or NEON register, two pixels per AVX2 register. All arithmetic is
// on integers, so armv7 NEON's flushing of denormal floats cannot change a result.
#pragma once

#include <stdint.h>

#include "frame/allocation.h"
#include "frame/lanes.h"
#include "frame/launch.h"
#include "stacksmooth/tables.h"

// Components 0 .. 3 of a pixel's u32 lanes as one group; every lane of V set to the alpha lane (the
// fourth) of its own group of four. The scalar instantiation reads alpha from its own vector instead.
template <typename V>
RS_INLINE V stackblurAlphaOfEachPixel(V v) {
  if constexpr (laneCount<V> == 4) return __builtin_shufflevector(v, v, 3, 3, 3, 3);
  else if constexpr (laneCount<V> == 8) return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
  else {
    static_assert(laneCount<V> == 16, "lanes of whole pixels");
    return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  }
}

// Blurs K lines of n pixels side by side, each with radius r (at most STACKBLUR_MAX_RADIUS): pixel i of line
// k lies at byte offset firsts[k] + i * step of `image`. Adjacent says that line k starts 4k bytes after
// line 0 (K adjacent columns, say): one step along the lines then reads one run of 4K bytes, so a cache
// line fetched for one column serves its neighbours too, and a lane vector may span pixels of several
// lines (only firsts[0] is read). Otherwise N is at most 4, a vector stays inside one pixel, and the K
// lines only share the loop, whose K independent chains of sums keep the processor busy. Every line has
// sums and a ring of its own and gets exactly the arithmetic of a line blurred alone.
//
// Offsets are formed in unsigned 32-bit arithmetic and added to the image's base, in both widths. No
// pixel this call has written is read again before it is no longer needed, so blurring in place gives the
// result of blurring from a copy.
template <unsigned N, unsigned K, bool Adjacent>
RS_INLINE void stackblurLines(const rs_allocation& image, const uint32_t* firsts, uint32_t step, uint32_t n,
                              uint32_t r) {
  static_assert(Adjacent || N <= 4, "a vector of separate lines stays inside one pixel");
  constexpr unsigned M = 4 * K / N;  // vectors per step of all K lines
  static_assert(M * N == 4 * K, "whole vectors per step");
  using Sums = Lanes<uint32_t, N>;
  if (n == 0) return;
  uint8_t* const base = rsAllocationBase(image);
  // Byte offset of vector j of the first pixel of the lines.
  uint32_t start[M];
  for (unsigned j = 0; j < M; ++j)
    start[j] = Adjacent ? firsts[0] + j * N : firsts[j * N / 4] + j * N % 4;
  const auto load = [base, &start](unsigned j, uint32_t at) RS_BODY {
    return lanesLoadWidened<Sums>(base + (start[j] + at));
  };

  const uint32_t last = n - 1;
  const uint32_t slots = 2 * r + 1;
  const uint32_t mul = stackblur_mul[r];
  const uint32_t shr = stackblur_shr[r];
  // The rings live on this thread's stack, sized for the largest radius.
  Sums stack[2 * STACKBLUR_MAX_RADIUS + 1][M];
  Sums weighted[M], outgoing[M], incoming[M];

  // The window around position 0: p[0] repeated r + 1 times up to the centre, weights 1 .. r + 1.
  for (unsigned j = 0; j < M; ++j) {
    const Sums p0 = load(j, 0);
    for (uint32_t i = 0; i <= r; ++i) stack[i][j] = p0;
    outgoing[j] = p0 * (r + 1);
    weighted[j] = p0 * ((r + 1) * (r + 2) / 2);
    incoming[j] = Sums{};
  }

  // The r pixels after the centre, weights r .. 1; past the end of the line the last pixel repeats.
  uint32_t feed = 0;
  uint32_t feedAt = 0;
  for (uint32_t i = 1; i <= r; ++i) {
    if (feed < last) {
      ++feed;
      feedAt += step;
    }
    for (unsigned j = 0; j < M; ++j) {
      const Sums pixel = load(j, feedAt);
      stack[r + i][j] = pixel;
      weighted[j] += pixel * (r + 1 - i);
      incoming[j] += pixel;
    }
  }

  uint32_t centre = r;
  uint32_t outAt = 0;
  for (uint32_t y = 0;;) {
    // The normalised colour (every lane at most 255) is clamped to the pixel's alpha, taken from the
    // centre slot, which holds p[y] as it was read; raising the alpha lane to 255 first makes the clamp
    // write the alpha back unchanged.
    for (unsigned j = 0; j < M; ++j) {
      const Sums original = stack[centre][j];
      Sums limit;
      if constexpr (N == 1) limit = stack[centre][j | 3];
      else limit = stackblurAlphaOfEachPixel(original);
      const Sums alphaLane = ((lanesIota<Sums>(j * N) & 3) == 3) & 255;
      // Both sides are at most 255, so the signed minimum (one SSE2 compare) gives the unsigned one.
      using Signed = Lanes<int32_t, N>;
      const Sums normalised = ((weighted[j] * mul) >> shr) | alphaLane;
      const Sums colour = lanesBits<Sums>(lanesMin(lanesBits<Signed>(normalised), lanesBits<Signed>(limit)));
      lanesStoreNarrowed(base + (start[j] + outAt), colour);
    }
    if (++y == n) break;  // the window's last move would feed nothing that is still used
    outAt += step;

    // Slide the window by one: every weight before the centre drops by one ...
    uint32_t leaving = centre + r + 1;
    if (leaving >= slots) leaving -= slots;
    // ... p[min(y + r, last)] enters in the leaving pixel's slot, and every weight after the centre grows
    // by one ...
    if (feed < last) {
      ++feed;
      feedAt += step;
    }
    // ... and the next pixel becomes the centre: it moves from the incoming half to the outgoing half.
    const uint32_t next = centre + 1 == slots ? 0 : centre + 1;
    for (unsigned j = 0; j < M; ++j) {
      weighted[j] -= outgoing[j];
      outgoing[j] -= stack[leaving][j];
      const Sums pixel = load(j, feedAt);
      stack[leaving][j] = pixel;
      incoming[j] += pixel;
      weighted[j] += incoming[j];
      outgoing[j] += stack[next][j];
      incoming[j] -= stack[next][j];
    }
    centre = next;
  }
}
