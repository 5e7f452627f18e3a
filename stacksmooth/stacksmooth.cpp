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

RS_EXPAND(blur_v) {
  rsCellLoopIn<uint32_t>(record, x1, x2, [](uint32_t column) {
    stackblurLine(gIn, 4u * column, 4u * width, height, lineRadius());
  });
}

RS_EXPAND(blur_h) {
  rsCellLoopIn<uint32_t>(record, x1, x2, [](uint32_t row) {
    stackblurLine(gIn, 4u * (row * width), 4u, width, lineRadius());
  });
}

RS_DTOR { rsClearObject(&gIn); }
