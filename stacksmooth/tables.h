// The normalisation tables of the stack blur, one row per radius r = 0 .. 254, built at compile time from
// their definitions. The weights of a window of radius r sum to (r + 1)^2; instead of dividing by that,
// the blur multiplies by stackblur_mul[r] and shifts right by stackblur_shr[r]:
//   stackblur_shr[r] = floor(log2((r + 1)^2)) + 9
//   stackblur_mul[r] = ceil(2^stackblur_shr[r] / (r + 1)^2)
// Rounding mul up makes a uniform line keep its value exactly (255 stays 255).
#pragma once

#include <stdint.h>

// The largest radius the tables (and the blur's stack) are sized for.
#define STACKBLUR_MAX_RADIUS 254u

// A constant row of 255 values indexed by the radius; an aggregate so that a constexpr function can
// build it.
template <typename T>
struct StackblurRow {
  T value[STACKBLUR_MAX_RADIUS + 1];
  constexpr T operator[](uint32_t r) const { return value[r]; }
};

constexpr uint32_t stackblurWeightSum(uint32_t r) { return (r + 1) * (r + 1); }

constexpr uint32_t stackblurFloorLog2(uint32_t v) {
  uint32_t log = 0;
  while (v >>= 1) ++log;
  return log;
}

constexpr StackblurRow<uint8_t> stackblurBuildShr() {
  StackblurRow<uint8_t> row{};
  for (uint32_t r = 0; r <= STACKBLUR_MAX_RADIUS; ++r)
    row.value[r] = static_cast<uint8_t>(stackblurFloorLog2(stackblurWeightSum(r)) + 9);
  return row;
}

static constexpr StackblurRow<uint8_t> stackblur_shr = stackblurBuildShr();

constexpr StackblurRow<uint16_t> stackblurBuildMul() {
  StackblurRow<uint16_t> row{};
  for (uint32_t r = 0; r <= STACKBLUR_MAX_RADIUS; ++r) {
    const uint32_t sum = stackblurWeightSum(r);
    row.value[r] = static_cast<uint16_t>(((1u << stackblur_shr[r]) + sum - 1) / sum);
  }
  return row;
}

static constexpr StackblurRow<uint16_t> stackblur_mul = stackblurBuildMul();

// Published rows of the tables.
static_assert(stackblur_mul[0] == 512 && stackblur_shr[0] == 9);
static_assert(stackblur_mul[1] == 512 && stackblur_shr[1] == 11);
static_assert(stackblur_mul[2] == 456 && stackblur_shr[2] == 12);
static_assert(stackblur_mul[3] == 512 && stackblur_shr[3] == 13);
static_assert(stackblur_mul[4] == 328 && stackblur_shr[4] == 13);
static_assert(stackblur_mul[7] == 512 && stackblur_shr[7] == 15);
static_assert(stackblur_mul[253] == 261 && stackblur_shr[253] == 24);
static_assert(stackblur_mul[254] == 259 && stackblur_shr[254] == 24);

// What the blur relies on for every row: mul lies in 257 .. 512, and the largest weighted sum times mul
// (255 in every position of the window) stays below 2^32, so the unsigned 32-bit product never wraps.
constexpr bool stackblurRowsFit() {
  for (uint32_t r = 0; r <= STACKBLUR_MAX_RADIUS; ++r) {
    if (stackblur_mul[r] < 257 || stackblur_mul[r] > 512) return false;
    if (255ull * stackblurWeightSum(r) * stackblur_mul[r] >= (1ull << 32)) return false;
  }
  return true;
}
static_assert(stackblurRowsFit());
