// Kernel forwardDCT: level shift, two-dimensional AAN scaled DCT in double precision, and quantisation of
// one 8 x 8 block of Y, Cb and Cr, done by the block's top-left cell; every other cell does nothing.
//
// The block's coefficients go to row y / 8 of rsAllocationQ, elements x * 8 to x * 8 + 63, in natural
// order, lanes Y, Cb, Cr (lane 3 is written as 0). Every operation is one IEEE double operation in the
// order given, so the coefficients are the same to the bit in both pointer widths.
#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"

// The doubles nearest to these nine-place decimals, not full-precision cosines.
static const double C1 = 0.707106781;
static const double C2 = 0.382683433;
static const double C3 = 0.5411961;
static const double C4 = 1.306562965;

// The 8-point AAN transform in place on d[0], d[step], ..., d[7 * step]; output k goes back to position k.
static inline __attribute__((always_inline)) void transform8(double* d, int step) {
  const double d0 = d[0 * step], d1 = d[1 * step], d2 = d[2 * step], d3 = d[3 * step];
  const double d4 = d[4 * step], d5 = d[5 * step], d6 = d[6 * step], d7 = d[7 * step];
  const double s0 = d0 + d7, s7 = d0 - d7;
  const double s1 = d1 + d6, s6 = d1 - d6;
  const double s2 = d2 + d5, s5 = d2 - d5;
  const double s3 = d3 + d4, s4 = d3 - d4;
  // Even part.
  const double e0 = s0 + s3, e3 = s0 - s3;
  const double e1 = s1 + s2, e2 = s1 - s2;
  d[0 * step] = e0 + e1;
  d[4 * step] = e0 - e1;
  const double z1 = (e2 + e3) * C1;
  d[2 * step] = e3 + z1;
  d[6 * step] = e3 - z1;
  // Odd part.
  const double k0 = s4 + s5, k1 = s5 + s6, k2 = s6 + s7;
  const double z5 = (k0 - k2) * C2;
  const double z2 = C3 * k0 + z5;
  const double z4 = C4 * k2 + z5;
  const double z3 = k1 * C1;
  const double z11 = s7 + z3, z13 = s7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[1 * step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

// Half away from zero, then truncation; a negative zero counts as not negative.
static inline __attribute__((always_inline)) int32_t quantise(double raw, double divisor) {
  const double p = raw * divisor;
  return static_cast<int32_t>(p < 0.0 ? p + -0.5 : p + 0.5);
}

static void encodeBlock(uint32_t x, uint32_t y) {
  // Working block, one plane per component, index j * 8 + i (i horizontal, j vertical). Each lane is
  // transformed separately and identically, so planes compute exactly what interleaved lanes would.
  double plane[3][64];
  for (uint32_t j = 0; j < 8; ++j) {
    for (uint32_t i = 0; i < 8; ++i) {
      rs_float4 e;
      __builtin_memcpy(&e, rsElementAt(rsAllocationYUV, x + i, y + j, sizeof e), sizeof e);
      plane[0][j * 8 + i] = static_cast<double>(e.x + -128.0f);
      plane[1][j * 8 + i] = static_cast<double>(e.y + -128.0f);
      plane[2][j * 8 + i] = static_cast<double>(e.z + -128.0f);
    }
  }
  // All rows first, then all columns: the two orders round differently.
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 8; ++j) transform8(&plane[c][j * 8], 1);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 8; ++i) transform8(&plane[c][i], 8);

  rs_int4 staging[64];
  __builtin_memset(staging, 0, sizeof staging);
  for (int n = 0; n < 64; ++n) {
    staging[n].x = quantise(plane[0][n], divisorsLuminance[n]);
    staging[n].y = quantise(plane[1][n], divisorsChrominance[n]);
    staging[n].z = quantise(plane[2][n], divisorsChrominance[n]);
  }
  __builtin_memcpy(rsElementAt(rsAllocationQ, x * 8, y / 8, sizeof(rs_int4)), staging, sizeof staging);
}

// The launch's input allocation only sets the grid; its elements are never read, so this loop does not
// touch the input pointer at all.
RS_EXPAND(forwardDCT) {
  if (x1 >= x2) return;
  const uint32_t y = record->current[1];
  if (y & 7) return;
  for (uint32_t x = x1; x != x2; ++x) {
    if ((x & 7) == 0) encodeBlock(x, y);
  }
}
