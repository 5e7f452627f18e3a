// The tiled cube layout: a colour cube of 64 x 64 x 64 entries stored as a 512 x 512 picture of 8 x 8 tiles
// of 64 x 64 entries. Blue level b fills the tile in tile column b mod 8 and tile row b div 8; inside a tile
// red grows to the right and green downwards. cubegrade reads entries through it, cubeflatten turns it
// into the linear layout.
#pragma once

#include <stdint.h>

// Picture column of the entry with red level r and blue level b.
static inline __attribute__((always_inline)) uint32_t rsTiledCubeColumn(uint32_t r, uint32_t b) {
  return (b & 7) * 64 + r;
}

// Picture row of the entry with green level g and blue level b.
static inline __attribute__((always_inline)) uint32_t rsTiledCubeRow(uint32_t g, uint32_t b) {
  return (b >> 3) * 64 + g;
}
