// A small compute library that exists only to test the runtime: kernels that show which cells they were
// handed and where, invokables that show the argument record they received, and (by PROBE_FAULT) the faults
// a loader must reject.
#include "frame/exports.h"
#include "support/cell_loops.h"

#define PROBE_TEXT_HEAD   \
  "exportVarCount: 5\n"   \
  "counter\n"             \
  "rsAllocationSeen\n"    \
  "scale\n"               \
  "rsAllocationKept\n"    \
  PROBE_GHOST_LINE        \
  "exportFuncCount: 2\n"  \
  "reset\n"               \
  ".helper_add\n"         \
  "exportForEachCount: 4\n" \
  PROBE_ROOT_LINE         \
  "57 - visit\n"          \
  "58 - stamp\n"          \
  "58 - runs\n"           \
  "exportReduceCount: 0\n" \
  "objectSlotCount: 2\n"  \
  "1\n"                   \
  "3\n"                   \
  "pragmaCount: 1\n"      \
  "version - 1\n"         \
  "isThreadable: yes\n"

#if PROBE_FAULT == 1  // a listed variable without a symbol
#define PROBE_GHOST_LINE "ghost\n"
#else
#define PROBE_GHOST_LINE "last\n"
#endif

#if PROBE_FAULT == 2  // root listed as absent while root.expand exists
#define PROBE_ROOT_LINE "0 - root\n"
#else
#define PROBE_ROOT_LINE "58 - root\n"
#endif

RS_INFO(PROBE_TEXT_HEAD);

RS_EXPORT int32_t counter = 0;
RS_EXPORT rs_allocation rsAllocationSeen = {};  // uint32 elements, one per cell of a visit launch
RS_EXPORT int16_t scale = 3;
RS_EXPORT rs_allocation rsAllocationKept = {};  // PROBE_FAULT 3: the destructor forgets it
#if PROBE_FAULT != 1
RS_EXPORT int32_t last = 0;
#endif

RS_INVOKABLE(reset) { counter = 0; }

struct AddArgs {
  int32_t a, b, c;
};
// The three fields at bytes 0, 4 and 8, weighted so that a swap or a shift shows.
RS_HELPER(add, AddArgs) { counter += args->a + 100 * args->b + 10000 * args->c; }

#if PROBE_FAULT != 2
RS_EXPAND(root) {
  rsCellLoopOutXY<uint32_t>(record, x1, x2, [](uint32_t x, uint32_t y) { return x + y; });
}
#else
RS_EXPAND(root) {
  (void)record, (void)x1, (void)x2;
}
#endif

// Adds the cell's input value to its element of rsAllocationSeen: a cell handed twice shows 2x, a cell
// never handed 0, a wrong input pointer a wrong value.
RS_EXPAND(visit) {
  rsCellLoopInXY<uint32_t>(record, x1, x2, [](uint32_t in, uint32_t x, uint32_t y) {
    uint32_t seen = rsGetElementAt<uint32_t>(rsAllocationSeen, x, y);
    rsSetElementAt<uint32_t>(rsAllocationSeen, seen + in, x, y);
  });
}

// Writes a value that names its cell, so a wrong output pointer or row shows.
#if PROBE_FAULT != 4  // 4: a listed kernel without its entry
RS_EXPAND(stamp) {
  const int32_t factor = scale;
  rsCellLoopOutXY<uint32_t>(record, x1, x2,
                            [factor](uint32_t x, uint32_t y) { return (y << 16) + x * uint32_t(factor); });
}
#endif

// Writes, at each cell, the length of the run it came in and its place in that run (length << 16 | place),
// so that a test sees how the launch was cut.
RS_EXPAND(runs) {
  rsRun(record, x1, x2, [](rs_run run) {
    for (uint32_t i = 0; i < run.cells; ++i) {
      const uint32_t value = run.cells << 16 | i;
      __builtin_memcpy(run.out + 4 * i, &value, sizeof value);
    }
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationSeen);
#if PROBE_FAULT != 3
  rsClearObject(&rsAllocationKept);
#endif
}
