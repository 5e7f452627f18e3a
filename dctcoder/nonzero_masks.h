// The masks of the non-zero coefficients of one MCU, in zigzag order, with which the entropy coder skips
// the zeros.
#pragma once

#include <stdint.h>

// masks[c], c = 0, 1, 2 for Y, Cb, Cr: bit k set when the coefficient at zigzag position k of lane c of the
// MCU's 64 coefficient elements (at `mcu`, 16 bytes apart) is not 0. Lane 3 is not read.
void zigzagNonZeroMasks(const uint8_t* mcu, uint64_t masks[3]);
