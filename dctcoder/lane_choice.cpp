// The load-time choice of lanes on x86 (see lane_choice.h); other targets need none.
#include "dctcoder/lane_choice.h"

#if defined(RS_DCT_X86_CHOICE)
#include <cpuid.h>

int x86Lanes = kLanesSse2;

// Registers that the system saves on a switch, from XCR0: bit 1 and 2 the 128- and 256-bit halves, bits 5
// to 7 the mask registers and the upper 256 bits of the 32 wide registers.
static unsigned savedRegisterState() {
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

static int widestLanes() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kLanesSse2;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return kLanesSse2;
  const unsigned state = savedRegisterState();
  if ((state & 6u) != 6u) return kLanesSse2;
  if (__get_cpuid_max(0, nullptr) < 7) return kLanesAvx;
  __cpuid_count(7, 0, a, b, c, d);
  const unsigned avx2 = 1u << 5, avx512f = 1u << 16, avx512dq = 1u << 17, avx512bw = 1u << 30,
                 avx512vl = 1u << 31, avx512vbmi = 1u << 1;
  if (!(b & avx2)) return kLanesAvx;
  const unsigned wide = avx512f | avx512dq | avx512bw | avx512vl;
  if ((b & wide) == wide && (c & avx512vbmi) && (state & 0xE6u) == 0xE6u) return kLanesAvx512;
  return kLanesAvx2;
}

__attribute__((constructor)) static void chooseLanes() { x86Lanes = widestLanes(); }
#endif
