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
RS_INLINE void longDivide(uint32_t n, uint32_t d, uint32_t& quotient, uint32_t& remainder) {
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

// All arithmetic is unsigned 32-bit. The source of linear index a is entry number e = row * width + column
// of the input seen as a picture `width` elements wide, element (e % width, e / width). Where row * width
// + column does not pass 2^32 that is element (column % width, row + column / width): (column, row) itself
// whenever column < width, which holds for every width of at least 512. Column is below 512, so its
// division takes 9 steps; only a sum that wraps (a width above 2^23) divides the whole of e.
RS_INLINE CubeEntry entryOf(uint32_t a, uint32_t width) {
  const uint32_t column = rsTiledCubeColumnOf(a);
  const uint32_t row = rsTiledCubeRowOf(a);
  uint32_t rowStart, e;
  // Both sums are formed (wrapping) whatever the first says: a wrapped e is divided below.
  const bool productWraps = __builtin_mul_overflow(row, width, &rowStart);
  const bool sumWraps = __builtin_add_overflow(rowStart, column, &e);
  const bool wraps = productWraps || sumWraps;
  uint32_t quotient, remainder;
  if (wraps) {
    longDivide<32>(e, width, quotient, remainder);
  } else if (column >= width) {
    longDivide<9>(column, width, quotient, remainder);
    quotient += row;
  } else {
    quotient = row;
    remainder = column;
  }
  return rsGetElementAt<CubeEntry>(rsAllocationIn, remainder, quotient);
}

// Cell x of the run has linear index a = y * width + x. Consecutive indices that share green and blue
// (at most 64, up to the next multiple of 64, which 2^32 is too, so a wrap of a never falls inside) come
// from consecutive columns of one row of the tiled picture: such a stretch is one copy when its last
// column is still below width and its last e does not wrap, and cell by cell otherwise. A valid
// allocation lies below 4 GiB, so stepping from the stretch's first element reaches the same addresses as
// addressing every element on its own.
RS_EXPAND(root) {
  const uint32_t width = w;
  // A width of 0 leaves nothing to divide by: the launch writes nothing.
  if (width == 0) return;
  rsRun(record, x1, x2, [width](rs_run run) RS_BODY {
    uint8_t* out = run.out;
    uint32_t a = run.y * width + run.x1;
    for (uint32_t left = run.cells; left != 0;) {
      const uint32_t red = a & 63;
      const uint32_t cells = 64 - red < left ? 64 - red : left;
      const uint32_t column = rsTiledCubeColumnOf(a);
      const uint32_t row = rsTiledCubeRowOf(a);
      const uint32_t lastColumn = column + cells - 1;
      uint32_t rowStart, lastE;
      const bool productWraps = __builtin_mul_overflow(row, width, &rowStart);
      const bool sumWraps = __builtin_add_overflow(rowStart, lastColumn, &lastE);
      if (__builtin_expect(lastColumn < width && !productWraps && !sumWraps, 1)) {
        const uint8_t* from = rsElementAt(rsAllocationIn, column, row, sizeof(CubeEntry));
        for (uint32_t i = 0; i < cells * sizeof(CubeEntry); ++i) out[i] = from[i];
      } else {
        for (uint32_t i = 0; i < cells; ++i) {
          const CubeEntry entry = entryOf(a + i, width);
          __builtin_memcpy(out + i * sizeof(CubeEntry), &entry, sizeof entry);
        }
      }
      out += cells * sizeof(CubeEntry);
      a += cells;
      left -= cells;
    }
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
