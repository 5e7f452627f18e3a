// The launch record that the runtime hands every call of an expanded entry, and the one helper through
// which every expanded entry takes its run of cells x1 .. x2 - 1 of one row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/allocation.h"
#include "frame/inline.h"

// Fields in order; the libraries read only in[0], out[0] and current[1] (the row). Natural alignment gives
// the 4 bytes of padding before `out` in a 64-bit build.
struct rs_launch {
  const uint8_t* in[8];
  uint32_t inStride[8];
  uint32_t inLen;
  uint8_t* out[8];
  uint32_t outStride[8];
  uint32_t outLen;
  uint32_t dim[9];      // launch dimensions: x, y, then seven more
  uint32_t current[9];  // current position: x, y, then seven more
  uint32_t runtime[8];  // further fields of the runtime, never read by a library
};

static_assert(offsetof(rs_launch, in) == 0, "first input pointer");
static_assert(offsetof(rs_launch, out) == (RS_POINTER_BYTES == 4 ? 68 : 104), "first output pointer");
static_assert(offsetof(rs_launch, current) + 4 == (RS_POINTER_BYTES == 4 ? 176 : 244), "current row");

// Every expanded entry has this type: the record, x1, x2 (one past the last cell), and an unused word.
typedef void (*rs_expand_fn)(const rs_launch* record, uint32_t x1, uint32_t x2, uint32_t unused);

// A run as its body sees it, read from the record once: the input and output elements of cell (x1, y) (a
// kernel without an input or output simply ignores that pointer, and one whose input only sets the grid
// reads no element through it), the first cell x1, the number of cells (at least 1, so the run ends at
// x1 + cells, which is x2) and the row y. Cell x1 + i has its input at in + i x (input element size) and
// its output at out + i x (output element size).
struct rs_run {
  const uint8_t* in;
  uint8_t* out;
  uint32_t x1;
  uint32_t cells;
  uint32_t y;
};

// The entry of every kernel into its run: an empty or reversed run (x1 >= x2) returns at once, reading and
// writing nothing; otherwise body(run) is called once with the run's pointers, cell count and row. The
// body walks the cells itself, one at a time, several per step (rsCellsInSteps) or the whole run in lanes
// of its own choosing, and reaches past its cells' own elements where its kernel needs to. The compiler
// drops the record reads of fields that the body never uses, so a kernel pays only for what it takes.
template <typename Body>
RS_INLINE void rsRun(const rs_launch* record, uint32_t x1, uint32_t x2, Body body) {
  if (x1 >= x2) return;
  body(rs_run{record->in[0], record->out[0], x1, x2 - x1, record->current[1]});
}

// Cells 0 .. cells - 1 of a run in order: wide(i) handles cells i .. i + Step - 1 while Step of them are
// left, narrow(i) each cell after that. A kernel that computes Step cells side by side in lanes uses it
// with the same arithmetic in both bodies, so the way a run is cut never changes a result.
template <uint32_t Step, typename Wide, typename Narrow>
RS_INLINE void rsCellsInSteps(uint32_t cells, Wide wide, Narrow narrow) {
  uint32_t i = 0;
  if (Step > 1)
    for (; cells - i >= Step; i += Step) wide(i);
  for (; i != cells; ++i) narrow(i);
}
