// Forced inlining, spelled once for the frame and every library.
//
// The frame's helpers and a library's small helpers are compiled into the function that calls them, never
// left as functions of their own: the lane operations and the per-cell steps then cost no call, and a
// helper called from a function compiled for a wider instruction set (RS_TARGET_AVX2, say) is compiled for
// that set too, where a call would reach a copy compiled for the library's baseline.
#pragma once

// On a function: RS_INLINE void f(...) { ... }. The function is local to its file, as every helper of a
// library is.
#define RS_INLINE static inline __attribute__((always_inline))

// Written after the parameters of a lambda given to the frame's helpers or to a library's own: the body is
// compiled into the function that calls it, like the helpers themselves. An unmarked lambda may stay a
// function of its own.
#define RS_BODY __attribute__((always_inline))
