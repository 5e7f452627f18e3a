// The zigzag order of a block's coefficients, as natural indexes and as byte offsets of coefficient
// elements, known at compile time so that the coder and its masks can build their tables from it.
#pragma once

#include <stdint.h>

#include "frame/elements.h"

// Zigzag position k -> natural index of the coefficient.
inline constexpr uint8_t jpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Zigzag position k -> byte offset of the coefficient element from the block's first element.
struct ZigzagOffsets {
  uint16_t at[64];
};
constexpr ZigzagOffsets zigzagOffsets() {
  ZigzagOffsets offsets{};
  for (int k = 0; k < 64; ++k) offsets.at[k] = static_cast<uint16_t>(jpegNaturalOrder[k] * sizeof(rs_int4));
  return offsets;
}
inline constexpr ZigzagOffsets kZigzag = zigzagOffsets();
