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

// The 8-point AAN transform applied to the eight columns of an 8 x 8 block at once: input k of column c
// is b[k * 8 + c] and output k goes back there. Each column sees exactly the scalar sequence of operations
// below; running them side by side only lets the compiler use vector registers.
static inline __attribute__((always_inline)) void transformColumns(double* b) {
  for (int c = 0; c < 8; ++c) {
    const double d0 = b[0 * 8 + c], d1 = b[1 * 8 + c], d2 = b[2 * 8 + c], d3 = b[3 * 8 + c];
    const double d4 = b[4 * 8 + c], d5 = b[5 * 8 + c], d6 = b[6 * 8 + c], d7 = b[7 * 8 + c];
    const double s0 = d0 + d7, s7 = d0 - d7;
    const double s1 = d1 + d6, s6 = d1 - d6;
    const double s2 = d2 + d5, s5 = d2 - d5;
    const double s3 = d3 + d4, s4 = d3 - d4;
    // Even part.
    const double e0 = s0 + s3, e3 = s0 - s3;
    const double e1 = s1 + s2, e2 = s1 - s2;
    b[0 * 8 + c] = e0 + e1;
    b[4 * 8 + c] = e0 - e1;
    const double z1 = (e2 + e3) * C1;
    b[2 * 8 + c] = e3 + z1;
    b[6 * 8 + c] = e3 - z1;
    // Odd part.
    const double k0 = s4 + s5, k1 = s5 + s6, k2 = s6 + s7;
    const double z5 = (k0 - k2) * C2;
    const double z2 = C3 * k0 + z5;
    const double z4 = C4 * k2 + z5;
    const double z3 = k1 * C1;
    const double z11 = s7 + z3, z13 = s7 - z3;
    b[5 * 8 + c] = z13 + z2;
    b[3 * 8 + c] = z13 - z2;
    b[1 * 8 + c] = z11 + z4;
    b[7 * 8 + c] = z11 - z4;
  }
}

static inline __attribute__((always_inline)) void transpose(const double* from, double* to) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) to[c * 8 + r] = from[r * 8 + c];
}

// Half away from zero, then truncation; a negative zero counts as not negative.
static inline __attribute__((always_inline)) int32_t quantise(double raw, double divisor) {
  const double p = raw * divisor;
  return static_cast<int32_t>(p < 0.0 ? p + -0.5 : p + 0.5);
}

static void encodeBlock(uint32_t x, uint32_t y) {
  // Working blocks, one per component, gathered transposed (index i * 8 + j, i horizontal, j vertical):
  // transforming their columns is then the row pass. Transposed back (index v * 8 + u), transforming the
  // columns again is the column pass, and the result is in natural order. Every row is done before any
  // column: the two orders round differently.
  double work[3][64];
  for (uint32_t j = 0; j < 8; ++j) {
    // Elements (x .. x + 7, y + j) follow each other (offsets stay below 4 GiB).
    const uint8_t* row = rsElementAt(rsAllocationYUV, x, y + j, sizeof(rs_float4));
    for (uint32_t i = 0; i < 8; ++i) {
      rs_float4 e;
      __builtin_memcpy(&e, row + i * sizeof e, sizeof e);
      work[0][i * 8 + j] = static_cast<double>(e.x + -128.0f);
      work[1][i * 8 + j] = static_cast<double>(e.y + -128.0f);
      work[2][i * 8 + j] = static_cast<double>(e.z + -128.0f);
    }
  }
  double raw[3][64];
  for (int c = 0; c < 3; ++c) {
    transformColumns(work[c]);
    transpose(work[c], raw[c]);
    transformColumns(raw[c]);
  }

  rs_int4 staging[64];
  __builtin_memset(staging, 0, sizeof staging);
  for (int n = 0; n < 64; ++n) {
    staging[n].x = quantise(raw[0][n], divisorsLuminance[n]);
    staging[n].y = quantise(raw[1][n], divisorsChrominance[n]);
    staging[n].z = quantise(raw[2][n], divisorsChrominance[n]);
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
