// Cell loops over the frame's run helper, for the test kernels (the probe library) and the frame's own
// tests: one call of `cell` per cell of the run, in order, with the cell's input element read and its
// output element written at the run's pointers. The five libraries walk their runs themselves.
#pragma once

#include <stdint.h>

#include "frame/launch.h"

// A kernel with an output, x and y, and no input (signature 58): out = cell(x, y).
template <typename Out, typename Cell>
RS_INLINE void rsCellLoopOutXY(const rs_launch* record, uint32_t x1, uint32_t x2, Cell cell) {
  rsRun(record, x1, x2, [&](rs_run run) RS_BODY {
    uint8_t* out = run.out;
    for (uint32_t x = x1; x != x2; ++x, out += sizeof(Out)) {
      const Out value = cell(x, run.y);
      __builtin_memcpy(out, &value, sizeof(Out));
    }
  });
}

// A kernel with an input, x and y, and no output (signature 57): cell(in, x, y).
template <typename In, typename Cell>
RS_INLINE void rsCellLoopInXY(const rs_launch* record, uint32_t x1, uint32_t x2, Cell cell) {
  rsRun(record, x1, x2, [&](rs_run run) RS_BODY {
    const uint8_t* in = run.in;
    for (uint32_t x = x1; x != x2; ++x, in += sizeof(In)) {
      In value;
      __builtin_memcpy(&value, in, sizeof(In));
      cell(value, x, run.y);
    }
  });
}

// A kernel with an input only (signature 33): cell(in).
template <typename In, typename Cell>
RS_INLINE void rsCellLoopIn(const rs_launch* record, uint32_t x1, uint32_t x2, Cell cell) {
  rsRun(record, x1, x2, [&](rs_run run) RS_BODY {
    const uint8_t* in = run.in;
    for (uint32_t x = x1; x != x2; ++x, in += sizeof(In)) {
      In value;
      __builtin_memcpy(&value, in, sizeof(In));
      cell(value);
    }
  });
}
