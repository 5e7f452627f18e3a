// The load-time choice of lanes on x86 (see lane_choice.h); other targets need none.
#include "dctcoder/lane_choice.h"

#if defined(RS_DCT_X86_CHOICE)
int x86Lanes = kLanesSse2;

__attribute__((constructor)) static void chooseLanes() { x86Lanes = lanesX86Widest(); }
#endif
