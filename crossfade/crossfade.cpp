// Cross-fade: each result pixel moves from the first image's colour towards the second's by a constant
// weight in 255ths; its alpha is the second image's.
//
// The fade is written once over byte lanes: N bytes of each source side by side (one byte per lane in the
// scalar instantiation, 16 in SSE2 or NEON registers, 32 in AVX2 ones). All arithmetic is on integers, so
// armv7 NEON's flushing of denormal floats cannot change a result.
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"
#include "frame/lanes.h"

RS_INFO(RS_INFO_CROSSFADE);

RS_EXPORT rs_allocation rsAllocationIn = {};   // first source
RS_EXPORT rs_allocation rsAllocationOut = {};  // second source, despite its name: only read
RS_EXPORT uint8_t alpha = 0;                   // weight of the second source, 0..255

RS_LANES_AT_LOAD

// Bytes i .. i + N - 1 of a stretch of pixels (i a multiple of N): each colour byte a of the first source
// becomes a + (b - a) * weight / 255 with b the second source's byte, the quotient truncated towards zero,
// so the result rounds towards a and always lies between a and b; each alpha byte (position 3 of its
// pixel) is b. The magnitude n = |b - a| * weight is at most 65025, and for n below 65536
// floor(n / 255) = (n + 1 + (n >> 8)) >> 8 exactly, which keeps every step in 16-bit lanes. Every lane
// takes this sequence of operations, whatever N.
template <unsigned N>
RS_INLINE void fadeBytes(const uint8_t* first, const uint8_t* second, uint8_t* out, uint32_t i, uint16_t weight) {
  using Bytes = Lanes<uint8_t, N>;
  using Wide = Lanes<uint16_t, N>;
  const Bytes a = lanesLoad<Bytes>(first + i);
  const Bytes b = lanesLoad<Bytes>(second + i);
  const Wide n = lanesConvert<Wide>(Bytes(lanesMax(a, b) - lanesMin(a, b))) * weight;
  const Bytes q = lanesConvert<Bytes>(Wide((n + 1 + (n >> 8)) >> 8));
  const Bytes mixed = b >= a ? a + q : a - q;
  const Bytes isAlpha = ((lanesIota<Bytes>(0) + static_cast<uint8_t>(i)) & 3) == 3;
  lanesStore(out + i, isAlpha ? b : mixed);
}

// The cells of a run are consecutive pixels of one row in all three allocations, so the run is handled as
// one stretch of bytes, N bytes at a time and the rest one by one. Each step reads its sources before it
// stores its result, and steps move forwards, so the output may be either source.
template <unsigned N>
RS_INLINE void fadeRun(const rs_launch* record, uint32_t x1, uint32_t x2) {
  rsRun(record, x1, x2, [](rs_run run) RS_BODY {
    // A valid allocation lies below 4 GiB, so stepping from the run's first element reaches the same
    // addresses as addressing every element on its own.
    const uint8_t* first = rsElementAt(rsAllocationIn, run.x1, run.y, 4);
    const uint8_t* second = rsElementAt(rsAllocationOut, run.x1, run.y, 4);
    const uint16_t weight = alpha;
    rsCellsInSteps<N>(
        run.cells * 4, [&](uint32_t i) RS_BODY { fadeBytes<N>(first, second, run.out, i, weight); },
        [&](uint32_t i) RS_BODY { fadeBytes<1>(first, second, run.out, i, weight); });
  });
}

RS_EXPAND(setImageAlpha) {
  rsLanes<kLanesAvx2>([](auto lanes, const rs_launch* record, uint32_t x1, uint32_t x2)
                          RS_BODY { fadeRun<laneCountAt<uint8_t>(lanes)>(record, x1, x2); },
                      record, x1, x2);
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
