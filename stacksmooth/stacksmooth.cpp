// Stack blur of an RGBA image with premultiplied alpha, in place: blur_h blurs whole rows and blur_v whole
// columns of gIn; one cell of a launch is one line, named by the cell's input value. A full blur is one
// launch of each, one after the other.
#include "frame/exports.h"
#include "frame/info_texts.h"
#include "stacksmooth/line_blur.h"

RS_INFO(RS_INFO_STACKSMOOTH);

// The image: width x height pixels from the allocation's base, rows exactly 4 x width bytes apart (the
// allocation's own stride is not read).
RS_EXPORT rs_allocation gIn = {};
RS_EXPORT uint32_t width = 0;
RS_EXPORT uint32_t height = 0;
RS_EXPORT uint32_t radius = 0;  // 0 .. 254

// A radius above the tables' last row is blurred as that row: reading past the tables or the stack ring
// would corrupt memory. The host rejects such a radius before it gets here.
static inline __attribute__((always_inline)) uint32_t lineRadius() {
  return radius > STACKBLUR_MAX_RADIUS ? STACKBLUR_MAX_RADIUS : radius;
}

// A run of cells naming four adjacent columns in order (as a host that lists the columns 0, 1, 2, ...
// gives them) is blurred four columns side by side, which reads each row's bytes of the four at once;
// every column still gets the arithmetic of a column blurred alone.
RS_EXPAND(blur_v) {
  if (x1 >= x2) return;
  const uint8_t* in = record->in[0];
  const uint32_t cells = x2 - x1;
  auto column_at = [in](uint32_t i) {
    uint32_t column;
    __builtin_memcpy(&column, in + 4 * i, sizeof column);
    return column;
  };
  for (uint32_t i = 0; i < cells;) {
    const uint32_t column = column_at(i);
    if (cells - i >= 4 && column_at(i + 1) == column + 1 && column_at(i + 2) == column + 2 &&
        column_at(i + 3) == column + 3) {
      stackblurLines<4>(gIn, 4u * column, 4u * width, height, lineRadius());
      i += 4;
    } else {
      stackblurLine(gIn, 4u * column, 4u * width, height, lineRadius());
      i += 1;
    }
  }
}

RS_EXPAND(blur_h) {
  rsCellLoopIn<uint32_t>(record, x1, x2, [](uint32_t row) {
    stackblurLine(gIn, 4u * (row * width), 4u, width, lineRadius());
  });
}

RS_DTOR { rsClearObject(&gIn); }
