// Which lanes the encoder's kernels run on, chosen once when the library is loaded.
//
// Every kernel is one template over its lane count, and every instantiation gives the same bits; the choice
// only decides how many blocks, pixels or coefficients go through one instruction. On x86 the processor
// and the system are asked once at load (a virtual machine traps the question into its hypervisor, too
// slow for every run); ARM builds take their NEON lanes at compile time. With RS_LANES_PORTABLE every
// kernel takes its scalar instantiation and nothing is asked.
#pragma once

#include "frame/lanes.h"

// Vector lanes of some width exist (x86 or NEON, not the portable build).
#if (defined(RS_LANES_X86) || defined(RS_LANES_NEON)) && !defined(RS_LANES_PORTABLE)
#define RS_DCT_VECTOR_LANES 1
#endif

#if defined(RS_LANES_X86) && !defined(RS_LANES_PORTABLE)
#define RS_DCT_X86_CHOICE 1
// The widest x86 lanes (X86Lanes of frame/lanes.h: its AVX-512 level includes the byte permutes that the
// entropy coder's masks use), asked once at load.
extern int x86Lanes;

#define RS_TARGET_AVX512_CODER __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
#endif
