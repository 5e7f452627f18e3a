// The allocation handle as compiled libraries see it, and element addressing through it.
//
// A handle points at the runtime's allocation object; the libraries read exactly two values from that
// object, the base address of element (0, 0) and the row stride, at fixed byte positions that depend on the
// pointer width. The runtime lays its object out to match (runtime/allocation_object.h asserts it).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/inline.h"

#define RS_POINTER_BYTES __SIZEOF_POINTER__

// Byte positions of the base pointer and of the 32-bit stride inside the runtime's allocation object.
#if RS_POINTER_BYTES == 4
#define RS_ALLOCATION_BASE_OFFSET 128
#define RS_ALLOCATION_STRIDE_OFFSET 132
#else
#define RS_ALLOCATION_BASE_OFFSET 176
#define RS_ALLOCATION_STRIDE_OFFSET 184
#endif

// 4 bytes in a 32-bit build; 32 bytes in a 64-bit build, of which only the first 8 are ever read.
// A handle that nothing was bound to is all zero bytes.
struct rs_allocation {
  const void* object;
#if RS_POINTER_BYTES == 8
  const void* reserved[3];
#endif
};

static_assert(sizeof(rs_allocation) == (RS_POINTER_BYTES == 4 ? 4 : 32), "handle size is part of the ABI");

// Releases the library's hold on the allocation behind *handle and clears the handle. Provided by the
// runtime; the only runtime function a library calls.
extern "C" void rsClearObject(rs_allocation* handle);

// Base address of element (0, 0).
RS_INLINE uint8_t* rsAllocationBase(const rs_allocation& a) {
  uint8_t* base;
  __builtin_memcpy(&base, static_cast<const uint8_t*>(a.object) + RS_ALLOCATION_BASE_OFFSET, sizeof base);
  return base;
}

// Distance in bytes from element (x, y) to element (x, y + 1).
RS_INLINE uint32_t rsAllocationStride(const rs_allocation& a) {
  uint32_t stride;
  __builtin_memcpy(&stride, static_cast<const uint8_t*>(a.object) + RS_ALLOCATION_STRIDE_OFFSET,
                   sizeof stride);
  return stride;
}

// Address of element (x, y) for an element of `size` bytes. The offset is formed in unsigned 32-bit
// arithmetic and only then added to the base, in both widths, so allocations are addressable below 4 GiB.
RS_INLINE uint8_t* rsElementAt(const rs_allocation& a, uint32_t x, uint32_t y, uint32_t size) {
  const uint32_t offset = y * rsAllocationStride(a) + x * size;
  return rsAllocationBase(a) + offset;
}

// Typed read and write of element (x, y); T's size is the element size.
template <typename T>
RS_INLINE T rsGetElementAt(const rs_allocation& a, uint32_t x, uint32_t y) {
  T value;
  __builtin_memcpy(&value, rsElementAt(a, x, y, sizeof(T)), sizeof(T));
  return value;
}

template <typename T>
RS_INLINE void rsSetElementAt(const rs_allocation& a, const T& value, uint32_t x, uint32_t y) {
  __builtin_memcpy(rsElementAt(a, x, y, sizeof(T)), &value, sizeof(T));
}
