// Colour grading through a colour cube in the tiled layout. `root` blends the two cube entries on either
// side of the pixel's blue value, `approximated` takes the one entry at the pixel's levels; both then mix
// the graded colour with the source by the intensity `alpha` and return an opaque pixel.
#include "cubegrade/tiled_cube.h"
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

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

// The run shared by both kernels: each cell's source pixel, the graded colour that `graded(lut, p)` gives
// for it, and the intensity blend of the two, always opaque.
template <typename Graded>
static inline __attribute__((always_inline)) void gradeRun(const rs_launch* record, uint32_t x1, uint32_t x2,
                                                           Graded graded) {
  const int32_t weight = intensityWeight();
  const PixelPlane in = pixelPlane(rsAllocationIn);
  const PixelPlane lut = pixelPlane(rsAllocationLut);
  rsCellLoopOutXY<rs_pixel>(record, x1, x2, [=](uint32_t x, uint32_t y) {
    const rs_pixel p = pixelAt(in, x, y);
    const rs_pixel t = graded(lut, p);
    return rs_pixel{intensityBlend(p.r, t.r, weight), intensityBlend(p.g, t.g, weight),
                    intensityBlend(p.b, t.b, weight), 255};
  });
}

// The two entries share the pixel's red and green levels and differ only in blue: the lower blue level
// and the next one up, which stays at 63 at the top (blue 252..255) and equals the lower one when the
// blue fraction is 0. Every component is weighted by the blue fraction, so this is linear interpolation
// along the blue axis.
RS_EXPAND(root) {
  gradeRun(record, x1, x2, [](PixelPlane lut, rs_pixel p) {
    const uint32_t r = p.r >> 2;
    const uint32_t g = p.g >> 2;
    const uint32_t lower = p.b >> 2;
    const uint32_t upper = p.b + 3u > 255u ? 63u : (p.b + 3u) >> 2;
    const int32_t quarters = p.b & 3;
    const rs_pixel lo = cubeEntry(lut, r, g, lower);
    const rs_pixel hi = cubeEntry(lut, r, g, upper);
    return rs_pixel{quarterBlend(lo.r, hi.r, quarters), quarterBlend(lo.g, hi.g, quarters),
                    quarterBlend(lo.b, hi.b, quarters), 0};
  });
}

RS_EXPAND(approximated) {
  gradeRun(record, x1, x2, [](PixelPlane lut, rs_pixel p) {
    return cubeEntry(lut, p.r >> 2, p.g >> 2, p.b >> 2);
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationLut);
}
