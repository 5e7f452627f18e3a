// Flattening of a colour cube: cell (x, y) of the launch receives, unchanged, the entry whose linear index
// a = y * w + x names it in the linear layout (red fastest, then green, then blue), read from the cube in
// the tiled layout.
#include "frame/exports.h"
#include "frame/info_texts.h"
#include "frame/tiled_cube.h"

RS_INFO(RS_INFO_CUBEFLATTEN);

RS_EXPORT rs_allocation rsAllocationIn = {};   // the cube in the tiled layout
RS_EXPORT rs_allocation rsAllocationOut = {};  // held for the host only; the launch output takes the result
RS_EXPORT uint32_t w = 512;                    // width of the launch grid and of the tiled picture
RS_EXPORT int32_t h = 512;                     // height of the picture; no kernel reads it

// Entries are copied as opaque 4-byte values.
typedef uint32_t CubeEntry;

// n / d and n % d for n below 2^Bits and d at least 1, by long division one bit at a time. armv7 has no
// divide instruction, and the compiler's helper for it would bring a dependency on the C library's
// signal functions; only the rare positions below take this path.
template <unsigned Bits>
static inline __attribute__((always_inline)) void longDivide(uint32_t n, uint32_t d, uint32_t& quotient,
                                                             uint32_t& remainder) {
  uint32_t q = 0, rest = 0;
  for (int bit = Bits - 1; bit >= 0; --bit) {
    // rest < d before the shift, so the shifted value fits 33 bits: compare it in 64.
    const uint64_t shifted = (uint64_t{rest} << 1) | ((n >> bit) & 1);
    const bool fits = shifted >= d;
    rest = static_cast<uint32_t>(fits ? shifted - d : shifted);
    q |= static_cast<uint32_t>(fits) << bit;
  }
  quotient = q;
  remainder = rest;
}

// All arithmetic is unsigned 32-bit. The source position is entry number e = row * width + column of the
// input seen as a picture `width` elements wide, element (e % width, e / width). Where row * width +
// column does not pass 2^32 that is element (column % width, row + column / width): (column, row) itself
// whenever column < width, which holds for every width of at least 512. Column is below 512, so its
// division takes 9 steps; only a sum that wraps (a width above 2^23) divides the whole of e.
RS_EXPAND(root) {
  const uint32_t width = w;
  // A width of 0 leaves nothing to divide by: the launch writes nothing.
  if (width == 0) return;
  rsCellLoopOutXY<CubeEntry>(record, x1, x2, [width](uint32_t x, uint32_t y) RS_BODY {
    const uint32_t a = y * width + x;
    const uint32_t column = rsTiledCubeColumnOf(a);
    const uint32_t row = rsTiledCubeRowOf(a);
    uint32_t rowStart, e;
    const bool wraps =
        __builtin_mul_overflow(row, width, &rowStart) | __builtin_add_overflow(rowStart, column, &e);
    if (__builtin_expect(column < width && !wraps, 1))
      return rsGetElementAt<CubeEntry>(rsAllocationIn, column, row);
    uint32_t quotient, remainder;
    if (wraps) {
      longDivide<32>(e, width, quotient, remainder);
    } else {
      longDivide<9>(column, width, quotient, remainder);
      quotient += row;
    }
    return rsGetElementAt<CubeEntry>(rsAllocationIn, remainder, quotient);
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
