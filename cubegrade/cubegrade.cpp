// Colour grading through a colour cube in the tiled layout. `root` blends the two cube entries on either
// side of the pixel's blue value, `approximated` takes the one entry at the pixel's levels; both then mix
// the graded colour with the source by the intensity `alpha` and return an opaque pixel.
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"
#include "frame/lanes.h"
#include "frame/tiled_cube.h"

RS_INFO(RS_INFO_CUBEGRADE);

RS_EXPORT rs_allocation rsAllocationIn = {};   // the source image
RS_EXPORT rs_allocation rsAllocationLut = {};  // the cube, tiled layout, at least 512 x 512
RS_EXPORT int16_t alpha = 0;                   // intensity 0..255: the cube colour weighs (alpha + 1) / 256

// The blend weight alpha + 1. An alpha outside 0..255 would push the blend beyond the source or the cube
// colour and wrap the stored byte, so it is clamped to that range first.
RS_INLINE int32_t intensityWeight() {
  const int32_t a = alpha;
  return (a < 0 ? 0 : a > 255 ? 255 : a) + 1;
}

// Base and row stride of a bound pixel allocation, read once per run rather than once per cell: the
// handles do not change during a launch, and the compiler cannot tell that the output stores leave the
// allocation objects alone. The offset follows the frame's unsigned 32-bit rule.
struct PixelPlane {
  const uint8_t* base;
  uint32_t stride;
};

RS_INLINE PixelPlane pixelPlane(const rs_allocation& a) {
  return PixelPlane{rsAllocationBase(a), rsAllocationStride(a)};
}

RS_INLINE rs_pixel pixelAt(PixelPlane plane, uint32_t x, uint32_t y) {
  rs_pixel value;
  __builtin_memcpy(&value, plane.base + static_cast<uint32_t>(y * plane.stride + x * sizeof(rs_pixel)),
                   sizeof value);
  return value;
}

// The cube entry at levels (r, g, b).
RS_INLINE rs_pixel cubeEntry(PixelPlane lut, uint32_t r, uint32_t g, uint32_t b) {
  return pixelAt(lut, rsTiledCubeColumn(r, b), rsTiledCubeRow(g, b));
}

// The blends of P cells side by side, each component in a signed 16-bit lane, N lanes at a time (N divides
// 4P; one in the scalar instantiation, 8 in SSE2 or NEON registers, 16 in AVX2 ones). For every component
// of every cell, with lo and hi its two cube entries' values, q the upper entry's weight in quarters, s the
// source value and w the intensity weight:
//   t = lo + (hi - lo) * q / 4       the division truncated towards zero (C++ integer division), so t
//                                    rounds towards lo and lies between lo and hi;
//   s + (t - s) * w / 256            the division an arithmetic shift (rounding towards minus infinity):
//                                    weight 256 gives t exactly, weight 1 gives s, or s - 1 where t < s.
// The second product needs 17 bits with its sign; its magnitude |t - s| * w is at most 65280 and fits an
// unsigned 16-bit lane, and the floor of a negative quotient is minus the ceiling of the magnitude's, whose
// sum (at most 65535) fits too. Every lane takes this sequence whatever N, so all instantiations give the
// same bits. All arithmetic is on integers, so armv7 NEON's flushing of denormal
// floats cannot change a result. The result's alpha is 255.
template <unsigned P, unsigned N, typename Entries>
RS_INLINE void gradeCells(const uint8_t* source, uint8_t* out, PixelPlane lut, int16_t weight, Entries entries) {
  static_assert(4 * P % N == 0, "whole lane vectors per step");
  using Bytes = Lanes<uint8_t, N>;
  using Values = Lanes<int16_t, N>;
  rs_pixel p[P], lo[P], hi[P];
  uint8_t quarters[4 * P];
  __builtin_memcpy(p, source, sizeof p);
  for (unsigned i = 0; i < P; ++i) {
    uint8_t q;
    entries(lut, p[i], lo[i], hi[i], q);
    quarters[4 * i] = quarters[4 * i + 1] = quarters[4 * i + 2] = quarters[4 * i + 3] = q;
  }
  using Magnitudes = Lanes<uint16_t, N>;
  for (unsigned v = 0; v < 4 * P / N; ++v) {
    const auto values = [v](const void* bytes) RS_BODY {
      return lanesConvert<Values>(lanesLoad<Bytes>(static_cast<const uint8_t*>(bytes) + v * N));
    };
    const Values s = values(p), low = values(lo), q = values(quarters);
    const Values t = low + (values(hi) - low) * q / 4;
    const Values d = t - s;
    const Values negative = d < 0;
    const Magnitudes n = lanesBits<Magnitudes>(lanesMax(d, Values(-d))) * static_cast<uint16_t>(weight);
    const Values quotient = lanesBits<Values>(Magnitudes((n + (lanesBits<Magnitudes>(negative) & 255)) >> 8));
    const Values blended = s + ((quotient ^ negative) - negative);
    const Bytes isAlpha = ((lanesIota<Bytes>(0) + static_cast<uint8_t>(v * N)) & 3) == 3;
    lanesStore(out + v * N, Bytes(lanesConvert<Bytes>(blended) | isAlpha));
  }
}

// The run shared by both kernels: each cell's source pixel, the graded colour for it, and the intensity
// blend of the two, always opaque. `entries(lut, p, lo, hi, quarters)` gives a pixel's two cube entries and
// the weight of the upper one (approximated: the same entry twice, weight 0). P cells at a time in lanes of
// N, the rest one by one in the scalar lanes.
template <unsigned P, unsigned N, typename Entries>
RS_INLINE void gradeRun(const rs_launch* record, uint32_t x1, uint32_t x2, Entries entries) {
  rsRun(record, x1, x2, [&](rs_run run) RS_BODY {
    const int16_t weight = static_cast<int16_t>(intensityWeight());
    const PixelPlane lut = pixelPlane(rsAllocationLut);
    // The source pixels are adjacent: a valid allocation lies below 4 GiB, so the first one's address plus
    // 4 i is where cell x1 + i's is.
    const uint8_t* source = rsElementAt(rsAllocationIn, run.x1, run.y, sizeof(rs_pixel));
    rsCellsInSteps<P>(
        run.cells,
        [&](uint32_t i) RS_BODY { gradeCells<P, N>(source + 4 * i, run.out + 4 * i, lut, weight, entries); },
        [&](uint32_t i) RS_BODY { gradeCells<1, 1>(source + 4 * i, run.out + 4 * i, lut, weight, entries); });
  });
}

// Each kernel's run in the library's own lanes (four cells of 16-bit components in two vectors of 8, or
// one component at a time in a portable build), and on x86 in AVX2 lanes, eight cells in two vectors of
// 16, where the processor has them.
RS_LANES_AT_LOAD
#define GRADE_KERNEL(name, entries)                                                                        \
  RS_EXPAND(name) {                                                                                        \
    rsLanes<kLanesAvx2>(                                                                                   \
        [](auto lanes, const rs_launch* record, uint32_t x1, uint32_t x2) RS_BODY {                        \
          constexpr unsigned n = laneCountAt<int16_t>(lanes);                                              \
          gradeRun<(n + 1) / 2, n>(record, x1, x2, entries);                                               \
        },                                                                                                 \
        record, x1, x2);                                                                                   \
  }

// The two entries share the pixel's red and green levels and differ only in blue: the lower blue level
// and the next one up, which stays at 63 at the top (blue 252..255) and equals the lower one when the
// blue fraction is 0. Every component is weighted by the blue fraction, so this is linear interpolation
// along the blue axis.
static constexpr auto rootEntries = [](PixelPlane lut, rs_pixel p, rs_pixel& lo, rs_pixel& hi,
                                       uint8_t& quarters) RS_BODY {
  const uint32_t r = p.r >> 2;
  const uint32_t g = p.g >> 2;
  const uint32_t lower = p.b >> 2;
  const uint32_t upper = p.b + 3u > 255u ? 63u : (p.b + 3u) >> 2;
  quarters = p.b & 3;
  lo = cubeEntry(lut, r, g, lower);
  hi = cubeEntry(lut, r, g, upper);
};
GRADE_KERNEL(root, rootEntries)

static constexpr auto approximatedEntries = [](PixelPlane lut, rs_pixel p, rs_pixel& lo, rs_pixel& hi,
                                               uint8_t& quarters) RS_BODY {
  lo = hi = cubeEntry(lut, p.r >> 2, p.g >> 2, p.b >> 2);
  quarters = 0;
};
GRADE_KERNEL(approximated, approximatedEntries)

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationLut);
}
