// Flattening of a colour cube: cell (x, y) of the launch receives, unchanged, the entry whose linear index
// a = y * w + x names it in the linear layout (red fastest, then green, then blue), read from the cube in
// the tiled layout.
#include "cubegrade/tiled_cube.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

RS_INFO(RS_INFO_CUBEFLATTEN);

RS_EXPORT rs_allocation rsAllocationIn = {};   // the cube in the tiled layout
RS_EXPORT rs_allocation rsAllocationOut = {};  // held for the host only; the launch output takes the result
RS_EXPORT uint32_t w = 512;                    // width of the launch grid and of the tiled picture
RS_EXPORT int32_t h = 512;                     // height of the picture; no kernel reads it

// Entries are copied as opaque 4-byte values.
typedef uint32_t CubeEntry;

// All arithmetic is unsigned 32-bit. The source position is taken as entry number e of the input seen as
// a picture `width` elements wide, which is element (column, row) whenever column < width.
RS_EXPAND(root) {
  const uint32_t width = w;
  // A width of 0 leaves nothing to divide by: the launch writes nothing.
  if (width == 0) return;
  rsCellLoopOutXY<CubeEntry>(record, x1, x2, [width](uint32_t x, uint32_t y) {
    const uint32_t a = y * width + x;
    const uint32_t column = rsTiledCubeColumn(a & 63, a >> 12);
    const uint32_t row = rsTiledCubeRow((a >> 6) & 63, a >> 12);
    const uint32_t e = row * width + column;
    return rsGetElementAt<CubeEntry>(rsAllocationIn, e % width, e / width);
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
