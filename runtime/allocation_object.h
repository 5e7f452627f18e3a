// The runtime's allocation object. A library's handle points at it and reads the base pointer and the
// stride at the byte positions fixed in frame/allocation.h; everything before them is the runtime's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/allocation.h"

namespace rs {

struct AllocationHeader {
  std::atomic<uint32_t> references;
  uint32_t element_size;
  uint32_t width;
  uint32_t height;
  bool is_2d;
  size_t size_bytes;
  void* storage;  // what was allocated; base points into it, or null for adopted host memory
  void (*release_host)(void* context);  // for adopted memory: called once the last reference goes
  void* release_context;
};

struct AllocationObject {
  AllocationHeader header;
  unsigned char unused[RS_ALLOCATION_BASE_OFFSET - sizeof(AllocationHeader)];
  void* base;
  uint32_t stride;
};

static_assert(sizeof(AllocationHeader) <= RS_ALLOCATION_BASE_OFFSET);
static_assert(offsetof(AllocationObject, base) == RS_ALLOCATION_BASE_OFFSET, "base pointer position");
static_assert(offsetof(AllocationObject, stride) == RS_ALLOCATION_STRIDE_OFFSET, "stride position");

void retain(AllocationObject* object);
void release(AllocationObject* object);

}  // namespace rs
