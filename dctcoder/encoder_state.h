// State that the encoder's parts share, and the internal routines they call in one another.
//
// Everything here is hidden: the library builds with hidden visibility and its export list names only the
// entries of the metadata text, so none of this reaches the dynamic symbol table. The exported variables
// are declared here too, for the parts that read them.
#pragma once

#include <stdint.h>

#include "frame/allocation.h"

// Exported variables (defined in encoder.cpp).
extern int32_t quality;
extern int32_t imageHeight;
extern int32_t imageWidth;
extern rs_allocation rsAllocationInfoStore;  // count cell: one 32-bit integer at its base
extern const char* ENCODER_COMMENT;          // text of the COM segment, NUL-terminated
extern rs_allocation rsAllocationWriteBuffer;  // bytes; byte n at base + n
extern rs_allocation rsAllocationYUV;          // float Y, Cb, Cr per pixel of a stripe
extern rs_allocation rsAllocationQ;            // quantised coefficients, one row per block row

// Write position: index of the next byte of the write buffer, and so the number of bytes written since the
// last restart (initHuf or flushBuffer).
extern int32_t byteCount;

// Bit accumulator: pending bits left-justified in the low 24 bits of bufferPutBuffer (oldest in bit 23),
// bufferPutBits of them, 0 to 7 between calls.
extern uint32_t bufferPutBuffer;
extern int32_t bufferPutBits;

// DC predictors of Y, Cb and Cr; entry 3 is never used.
extern int32_t lastDCvalue[4];

// Quantisers in natural order (1 to 255 once built), and the multipliers that turn the scaled transform
// outputs of forwardDCT into quantised coefficients.
extern int32_t quantumLuminance[64];
extern int32_t quantumChrominance[64];
extern double divisorsLuminance[64];
extern double divisorsChrominance[64];

// Huffman code entries {code word right-aligned, length}; length 0 means no code. Table 0 luminance,
// table 1 chrominance; DC entries by category, AC entries by symbol (zero run * 16 + category).
enum { kCode = 0, kLength = 1 };
extern int32_t dc_matrix[2][12][2];
extern int32_t ac_matrix[2][255][2];

// Definitions of the four typical Huffman tables: a count record (byte 0 the class and
// identifier as DHT carries it, bytes 1 to 16 the number of codes of each length) and the symbols in code
// order. Both DC tables use valDCluminance.
extern const uint8_t bitsDCluminance[17];
extern const uint8_t bitsDCchrominance[17];
extern const uint8_t bitsACluminance[17];
extern const uint8_t bitsACchrominance[17];
extern const uint8_t valDCluminance[12];
extern const uint8_t valACluminance[162];
extern const uint8_t valACchrominance[162];


// The bodies of invokables that other parts run too (setup runs both), called directly rather than through
// an exported symbol that the dynamic linker could bind elsewhere.
void runInitMatrix(int32_t quality);
void runInitHuf();

// Stores byteCount as a 32-bit integer into the count cell.
void publishByteCount();
