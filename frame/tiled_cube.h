// The tiled cube layout: a colour cube of 64 x 64 x 64 entries stored as a 512 x 512 picture of 8 x 8 tiles
// of 64 x 64 entries. Blue level b fills the tile in tile column b mod 8 and tile row b div 8; inside a tile
// red grows to the right and green downwards. cubegrade reads entries through it, cubeflatten turns it
// into the linear layout (entry b x 4096 + g x 64 + r).
//
// The one definition of the layout, for the libraries and the host alike: the host's public headers
// include it as rsimage/tiled_cube.h (a copy that the build makes and cmake --install installs), so it
// stands alone, with nothing of the frame around it. Its functions are constexpr rather than RS_INLINE for
// the same reason; each is a single expression, which the compiler inlines wherever it is called.
#pragma once

#include <stdint.h>

// Picture column of the entry with red level r and blue level b.
constexpr uint32_t rsTiledCubeColumn(uint32_t r, uint32_t b) { return (b & 7) * 64 + r; }

// Picture row of the entry with green level g and blue level b.
constexpr uint32_t rsTiledCubeRow(uint32_t g, uint32_t b) { return (b >> 3) * 64 + g; }

// Column and row of the entry with linear index a (red a & 63, green (a >> 6) & 63, blue a >> 12). The
// blue level is not limited to 63, so an index past the cube's 262144 entries gives a row past 511.
constexpr uint32_t rsTiledCubeColumnOf(uint32_t a) { return rsTiledCubeColumn(a & 63, a >> 12); }
constexpr uint32_t rsTiledCubeRowOf(uint32_t a) { return rsTiledCubeRow((a >> 6) & 63, a >> 12); }
