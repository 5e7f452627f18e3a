// Element types that the libraries read and write through allocations and launch records.
#pragma once

#include <stdint.h>

// One pixel: unsigned 8-bit R, G, B, A in that order.
struct rs_pixel {
  uint8_t r, g, b, a;
};

// The encoder's YCbCr element: float Y, Cb, Cr and a lane that carries nothing.
struct rs_float4 {
  float x, y, z, w;
};

// The encoder's coefficient element: signed Y, Cb, Cr and a lane that carries nothing.
struct rs_int4 {
  int32_t x, y, z, w;
};

static_assert(sizeof(rs_pixel) == 4, "a pixel is four bytes");
static_assert(sizeof(rs_float4) == 16, "a YCbCr element is 16 bytes");
static_assert(sizeof(rs_int4) == 16, "a coefficient element is 16 bytes");
