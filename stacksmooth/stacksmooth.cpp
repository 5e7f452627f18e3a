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
RS_INLINE uint32_t lineRadius() {
  return radius > STACKBLUR_MAX_RADIUS ? STACKBLUR_MAX_RADIUS : radius;
}

// The cells of a run name lines (columns for blur_v, rows for blur_h), each blurred on its own. Columns
// are taken KC at a time where the run names KC adjacent columns in order (as a host that lists the
// columns 0, 1, 2, ... gives them), which reads each row's bytes of the KC at once; rows are taken K at a
// time, whichever rows the cells name, for the independent chains of sums. NC and N are the lane counts of
// the lines taken together, NS that of a column on its own.
template <unsigned NC, unsigned KC, unsigned NS>
RS_INLINE void blurColumns(const rs_launch* record, uint32_t x1, uint32_t x2) {
  rsRun(record, x1, x2, [](rs_run run) RS_BODY {
    const uint32_t r = lineRadius();
    const uint32_t rowBytes = 4u * width;
    uint32_t column[KC];
    for (uint32_t i = 0; i < run.cells;) {
      __builtin_memcpy(&column[0], run.in + 4 * i, sizeof column[0]);
      bool adjacent = run.cells - i >= KC;
      for (unsigned k = 1; k < KC && adjacent; ++k) {
        __builtin_memcpy(&column[k], run.in + 4 * (i + k), sizeof column[k]);
        adjacent = column[k] == column[0] + k;
      }
      const uint32_t first = 4u * column[0];
      if (KC > 1 && adjacent) {
        stackblurLines<NC, KC, true>(gIn, &first, rowBytes, height, r);
        i += KC;
      } else {
        stackblurLines<NS, 1, false>(gIn, &first, rowBytes, height, r);
        i += 1;
      }
    }
  });
}

template <unsigned N, unsigned K>
RS_INLINE void blurRows(const rs_launch* record, uint32_t x1, uint32_t x2) {
  rsRun(record, x1, x2, [](rs_run run) RS_BODY {
    const uint32_t r = lineRadius();
    const auto rows = [&run](uint32_t i, unsigned count, uint32_t* firsts) RS_BODY {
      for (unsigned k = 0; k < count; ++k) {
        uint32_t row;
        __builtin_memcpy(&row, run.in + 4 * (i + k), sizeof row);
        firsts[k] = 4u * (row * width);
      }
    };
    rsCellsInSteps<K>(
        run.cells,
        [&](uint32_t i) RS_BODY {
          uint32_t firsts[K];
          rows(i, K, firsts);
          stackblurLines<N, K, false>(gIn, firsts, 4u, width, r);
        },
        [&](uint32_t i) RS_BODY {
          uint32_t first;
          rows(i, 1, &first);
          stackblurLines<N, 1, false>(gIn, &first, 4u, width, r);
        });
  });
}

// Lanes of the build: pixel lanes (4 components) for every line, four columns or four rows (two on 32-bit
// processors) side by side; a portable build blurs each line alone in scalar lanes. On x86 with AVX2,
// eight adjacent columns go side by side in two-pixel lanes.
#ifdef RS_LANES_PORTABLE
#define STACKBLUR_COLUMNS 1, 1, 1
#define STACKBLUR_ROWS 1, 1
#elif defined(__x86_64__) || defined(__aarch64__)
#define STACKBLUR_COLUMNS 4, 4, 4
#define STACKBLUR_ROWS 4, 4
#else
// 32-bit x86 and ARM have half the vector registers: two rows' sums fit them.
#define STACKBLUR_COLUMNS 4, 4, 4
#define STACKBLUR_ROWS 4, 2
#endif

RS_LANES_AT_LOAD

RS_EXPAND(blur_v) {
  rsLanes<kLanesAvx2>(
      [](auto lanes, const rs_launch* record, uint32_t x1, uint32_t x2) RS_BODY {
        if constexpr (lanes == kLanesAvx2)
          blurColumns<8, 8, 4>(record, x1, x2);
        else
          blurColumns<STACKBLUR_COLUMNS>(record, x1, x2);
      },
      record, x1, x2);
}

// Rows keep their pixel lanes with AVX2; compiled for it they gain the 32-bit multiply, minimum and
// widening that SSE2 lacks.
RS_EXPAND(blur_h) {
  rsLanes<kLanesAvx2>([](auto, const rs_launch* record, uint32_t x1, uint32_t x2)
                          RS_BODY { blurRows<STACKBLUR_ROWS>(record, x1, x2); },
                      record, x1, x2);
}

RS_DTOR { rsClearObject(&gIn); }
