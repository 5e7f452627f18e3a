// Kernel root: RGB to JFIF Y, Cb, Cr in single precision, one pixel per cell, into rsAllocationYUV.
//
// The halves of B in Cb and of R in Cr are integer halvings (255 gives 127), and the sums run in a fixed
// order, each product and sum rounded to single precision (no fused multiply-add, which the build forbids
// globally), so every result is defined to the bit and equal in both pointer widths.
#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"

RS_EXPAND(root) {
  if (x1 >= x2) return;
  // The run's elements of rsAllocationYUV follow each other from (x1, y): the handle is read once per run.
  uint8_t* const first = rsElementAt(rsAllocationYUV, x1, record->current[1], sizeof(rs_float4));
  rsCellLoopInXY<rs_pixel>(record, x1, x2, [first, x1](rs_pixel p, uint32_t x, uint32_t) {
    const float r = static_cast<float>(p.r);
    const float g = static_cast<float>(p.g);
    const float b = static_cast<float>(p.b);
    const float halfR = static_cast<float>(p.r >> 1);
    const float halfB = static_cast<float>(p.b >> 1);
    // Lanes 0 to 2 only: lane 3 of the element keeps what it held.
    const float ycc[3] = {
        ((g * 0.587f) + (r * 0.299f)) + (b * 0.114f),
        (((g * -0.33126f) + (r * -0.16874f)) + halfB) + 128.0f,
        ((halfR + (g * -0.41869f)) + (b * -0.08131f)) + 128.0f,
    };
    __builtin_memcpy(first + (x - x1) * sizeof(rs_float4), ycc, sizeof ycc);
  });
}
