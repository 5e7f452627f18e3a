// The stack blur of one line of pixels, in place: a triangle-weighted moving average whose cost per pixel
// does not depend on the radius. Three running sums move along the line: the weighted sum of the window,
// the incoming sum (the pixels after the centre) and the outgoing sum (the window's start up to and
// including the centre). Each step takes the outgoing sum off the weighted sum, swaps the pixel leaving the
// window for the one entering it in a ring of 2r + 1 slots (the stack), and adds the incoming sum back.
//
// R, G, B and A travel together as four unsigned 32-bit lanes. The alpha lane is summed along with the
// others but never used: a written pixel keeps its alpha, and its colour is clamped to it.
#pragma once

#include <stdint.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "frame/allocation.h"
#include "stacksmooth/tables.h"

typedef uint32_t stackblur_lanes __attribute__((vector_size(16)));

// Pixel at `at` (R, G, B, A bytes), one component per lane.
static inline __attribute__((always_inline)) stackblur_lanes stackblurLoad(const uint8_t* at) {
  uint32_t word;
  __builtin_memcpy(&word, at, sizeof word);
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(word));
  return (stackblur_lanes)_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
#else
  typedef uint8_t bytes4 __attribute__((vector_size(4)));
  return __builtin_convertvector((bytes4)word, stackblur_lanes);
#endif
}

// Writes the normalised colour (every lane at most 255) into the pixel at `at`, whose unchanged copy is
// `original`: R, G and B become at most its alpha, and the alpha is written back as it was (only this
// call touches this pixel).
static inline __attribute__((always_inline)) void stackblurStore(uint8_t* at, stackblur_lanes colour,
                                                                 stackblur_lanes original) {
#ifdef __SSE2__
  // Raise the alpha lane to 255 so that the clamp below sets it to the pixel's alpha; then narrow to
  // 16-bit lanes (nothing exceeds 255, so nothing saturates), clamp, and narrow to bytes.
  const stackblur_lanes opaque = {0, 0, 0, 255};
  const __m128i limit32 = _mm_shuffle_epi32((__m128i)original, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i limit = _mm_packs_epi32(limit32, limit32);
  __m128i narrow = _mm_packs_epi32((__m128i)(colour | opaque), (__m128i)(colour | opaque));
  narrow = _mm_min_epi16(narrow, limit);
  const uint32_t pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(narrow, narrow)));
#else
  const uint32_t alpha = original[3];
  const stackblur_lanes limit = {alpha, alpha, alpha, alpha};
  colour = colour < limit ? colour : limit;
  const uint32_t pixel = colour[0] | colour[1] << 8 | colour[2] << 16 | alpha << 24;
#endif
  __builtin_memcpy(at, &pixel, sizeof pixel);
}

// Blurs K lines of n pixels side by side: line k's pixels lie at byte offsets first + 4k, first + 4k + step,
// ... of `image` (K adjacent columns, say), each with radius r (at most STACKBLUR_MAX_RADIUS). Every line
// has sums and a ring of its own and gets exactly the arithmetic of a line blurred alone; side by side,
// one step along the lines reads one run of 4K bytes, which is what makes columns cheap: a cache line
// fetched for one column serves its neighbours too. Offsets are formed in unsigned 32-bit arithmetic and
// added to the image's base, in both widths. No pixel this call has written is read again before it is no
// longer needed, so blurring in place gives the result of blurring from a copy.
template <int K>
static inline __attribute__((always_inline)) void stackblurLines(const rs_allocation& image, uint32_t first,
                                                                 uint32_t step, uint32_t n, uint32_t r) {
  if (n == 0) return;
  uint8_t* const base = rsAllocationBase(image);
  const uint32_t last = n - 1;
  const uint32_t slots = 2 * r + 1;
  const uint32_t mul = stackblur_mul[r];
  const uint32_t shr = stackblur_shr[r];
  // The rings live on this thread's stack, sized for the largest radius.
  stackblur_lanes stack[2 * STACKBLUR_MAX_RADIUS + 1][K];
  stackblur_lanes weighted[K], outgoing[K], incoming[K];

  // The window around position 0: p[0] repeated r + 1 times up to the centre, weights 1 .. r + 1.
  for (int k = 0; k < K; ++k) {
    const stackblur_lanes p0 = stackblurLoad(base + (first + 4u * k));
    for (uint32_t i = 0; i <= r; ++i) stack[i][k] = p0;
    outgoing[k] = p0 * (r + 1);
    weighted[k] = p0 * ((r + 1) * (r + 2) / 2);
    incoming[k] = stackblur_lanes{0, 0, 0, 0};
  }

  // The r pixels after the centre, weights r .. 1; past the end of the line the last pixel repeats.
  uint32_t feed = 0;
  uint32_t feedAt = first;
  for (uint32_t i = 1; i <= r; ++i) {
    if (feed < last) {
      ++feed;
      feedAt += step;
    }
    for (int k = 0; k < K; ++k) {
      const stackblur_lanes pixel = stackblurLoad(base + (feedAt + 4u * k));
      stack[r + i][k] = pixel;
      weighted[k] += pixel * (r + 1 - i);
      incoming[k] += pixel;
    }
  }

  uint32_t centre = r;
  uint32_t outAt = first;
  for (uint32_t y = 0;;) {
    // The centre slot holds p[y] as it was read, whose alpha no blur changes.
    for (int k = 0; k < K; ++k)
      stackblurStore(base + (outAt + 4u * k), (weighted[k] * mul) >> shr, stack[centre][k]);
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
    for (int k = 0; k < K; ++k) {
      weighted[k] -= outgoing[k];
      outgoing[k] -= stack[leaving][k];
      const stackblur_lanes pixel = stackblurLoad(base + (feedAt + 4u * k));
      stack[leaving][k] = pixel;
      incoming[k] += pixel;
      weighted[k] += incoming[k];
      outgoing[k] += stack[next][k];
      incoming[k] -= stack[next][k];
    }
    centre = next;
  }
}

// One line on its own: n pixels at byte offsets first, first + step, ...
static inline __attribute__((always_inline)) void stackblurLine(const rs_allocation& image, uint32_t first,
                                                                uint32_t step, uint32_t n, uint32_t r) {
  stackblurLines<1>(image, first, step, n, r);
}
