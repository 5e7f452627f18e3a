// Implements rs::Allocation of rs/allocation.h over the runtime's allocation object (allocation_object.h):
// the shape checks that keep every offset within 32 bits, the reference count, and rsClearObject, the one
// runtime function the libraries call.
#include "rs/allocation.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "allocation_object.h"
#include "rs/error.h"

namespace rs {

namespace {

// Libraries form element offsets in unsigned 32-bit arithmetic, so no element may lie at 4 GiB or beyond.
constexpr uint64_t kMaxBytes = uint64_t{1} << 32;

// Checks the shape and returns the stride that rows packed tightly get when `stride` is 0, and the size in
// bytes of the whole allocation.
uint32_t checked_stride(uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride, size_t& bytes) {
  if (element_size == 0 || width == 0 || height == 0)
    throw Error("allocation: element size and dimensions must be at least 1");
  // Widened before multiplying, so 65536 elements of 65536 bytes come out as 4 GiB and do not wrap
  // to 0.
  const uint64_t row_bytes = uint64_t{element_size} * width;
  if (stride == 0) {
    if (row_bytes > std::numeric_limits<uint32_t>::max())
      throw Error("allocation: a row of " + std::to_string(row_bytes) + " bytes does not fit a 32-bit stride");
    stride = static_cast<uint32_t>(row_bytes);
  }
  // This also catches a row too long for 32 bits when the caller gave a stride, since no uint32_t
  // stride can reach it.
  if (stride < row_bytes)
    throw Error("allocation: stride " + std::to_string(stride) + " is shorter than a row of " +
                std::to_string(row_bytes) + " bytes");
  const uint64_t total = uint64_t{stride} * height;
  // The total includes the padding after the last row. Exactly 4 GiB passes, as its last byte
  // still has a 32-bit offset. The 64 bytes kept free leave room for make_object() to round the
  // size up where size_t is 32 bits wide.
  if (total > kMaxBytes || total > std::numeric_limits<size_t>::max() - 64)
    throw Error("allocation: " + std::to_string(total) + " bytes is more than the 4 GiB that 32-bit offsets reach");
  bytes = static_cast<size_t>(total);
  return stride;
}

// Takes ownership of storage only on success; when it throws, the caller still has to free it.
AllocationObject* new_object(uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride, bool is_2d,
                             size_t bytes, void* storage, void* base) {
  // Zeroed memory leaves release_host null, which release() reads as nothing to hand back. The
  // atomic count still has to be constructed in place.
  auto* object = static_cast<AllocationObject*>(std::calloc(1, sizeof(AllocationObject)));
  if (!object) throw Error("allocation: out of memory");
  new (&object->header.references) std::atomic<uint32_t>(1);
  object->header.element_size = element_size;
  object->header.width = width;
  object->header.height = height;
  object->header.is_2d = is_2d;
  object->header.size_bytes = bytes;
  object->header.storage = storage;
  object->base = base;
  object->stride = stride;
  return object;
}

AllocationObject* make_object(uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride,
                              bool is_2d) {
  size_t bytes = 0;
  stride = checked_stride(element_size, width, height, stride, bytes);
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128.
  void* storage = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (!storage) throw Error("allocation: out of memory for " + std::to_string(bytes) + " bytes");
  std::memset(storage, 0, bytes);
  try {
    return new_object(element_size, width, height, stride, is_2d, bytes, storage, storage);
  } catch (...) {
    std::free(storage);
    throw;
  }
}

// Deletes the heap copy of the shared_ptr that adopt_2d() made, which gives up this allocation's
// share in the host memory.
void release_kept(void* keep) { delete static_cast<std::shared_ptr<void>*>(keep); }

}  // namespace

// Relaxed: a new reference is made from one its maker holds already, so the object cannot go meanwhile,
// and nothing is published by counting up.
void retain(AllocationObject* object) {
  // Relaxed order is enough: the caller already has a reference, so the object cannot vanish
  // meanwhile.
  object->header.references.fetch_add(1, std::memory_order_relaxed);
}

// Acquire and release, paired with the other holders' release of their references here: each holder's
// use of the object and its data happens before its count goes down (release), and the holder that
// takes the last one sees all of them before it frees the object (acquire).
void release(AllocationObject* object) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release order makes the other threads' writes to the object visible here before it is
  // freed.
  if (object->header.references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Null for adopted memory, where free does nothing; that memory is given back through
    // release_host instead.
    std::free(object->header.storage);
    if (object->header.release_host) object->header.release_host(object->header.release_context);
    object->header.references.~atomic();
    std::free(object);
  }
}

Allocation Allocation::create_1d(uint32_t element_size, uint32_t count) {
  return Allocation(make_object(element_size, count, 1, 0, false));
}

Allocation Allocation::create_2d(uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride) {
  return Allocation(make_object(element_size, width, height, stride, true));
}

// Without keep, nothing here holds the host memory, so the caller must keep it valid until the
// last reference is gone.
Allocation Allocation::adopt_2d(void* data, uint32_t element_size, uint32_t width, uint32_t height,
                                uint32_t stride, std::shared_ptr<void> keep) {
  if (!data) throw Error("allocation: host memory at a null address");
  size_t bytes = 0;
  stride = checked_stride(element_size, width, height, stride, bytes);
  // The header has room only for a plain pointer, so the shared_ptr moves to the heap. Until the
  // object takes it over, the catch block below has to delete it.
  auto* kept = keep ? new std::shared_ptr<void>(std::move(keep)) : nullptr;
  try {
    AllocationObject* object = new_object(element_size, width, height, stride, true, bytes, nullptr, data);
    if (kept) {
      object->header.release_host = release_kept;
      object->header.release_context = kept;
    }
    return Allocation(object);
  } catch (...) {
    delete kept;
    throw;
  }
}

Allocation Allocation::adopt_reference(AllocationObject* object) { return Allocation(object); }

Allocation::Allocation(const Allocation& other) : object_(other.object_) {
  if (object_) retain(object_);
}

// The source is left empty, so its destructor releases nothing and the count stays the same.
Allocation::Allocation(Allocation&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

// The parameter is a handle of its own, and after the swap its destructor releases the old object.
// Assigning a handle to itself is harmless, because the parameter's reference keeps the object
// alive.
Allocation& Allocation::operator=(Allocation other) noexcept {
  std::swap(object_, other.object_);
  return *this;
}

Allocation::~Allocation() {
  if (object_) release(object_);
}

// An empty handle answers 0, false or null in these getters. A real allocation has no zero
// dimension, so a width of 0 marks an empty one.
uint32_t Allocation::element_size() const { return object_ ? object_->header.element_size : 0; }
uint32_t Allocation::width() const { return object_ ? object_->header.width : 0; }
uint32_t Allocation::height() const { return object_ ? object_->header.height : 0; }
bool Allocation::is_2d() const { return object_ && object_->header.is_2d; }
uint32_t Allocation::stride() const { return object_ ? object_->stride : 0; }
size_t Allocation::size_bytes() const { return object_ ? object_->header.size_bytes : 0; }
std::byte* Allocation::data() const { return object_ ? static_cast<std::byte*>(object_->base) : nullptr; }
// Relaxed: a count to look at, which publishes nothing; this reference keeps the object alive meanwhile.
uint32_t Allocation::references() const {
  return object_ ? object_->header.references.load(std::memory_order_relaxed) : 0;
}

void Allocation::check_element(size_t size, uint32_t x, uint32_t y) const {
  if (!object_) throw Error("allocation: element access on an empty allocation");
  if (size != element_size())
    throw Error("allocation: element of " + std::to_string(size) + " bytes read from an allocation of " +
                std::to_string(element_size()) + "-byte elements");
  if (x >= width() || y >= height())
    throw Error("allocation: element (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside " +
                std::to_string(width()) + " x " + std::to_string(height()));
}

}  // namespace rs

// The one runtime function the libraries call: release the hold that a handle has and clear the handle.
extern "C" __attribute__((visibility("default"))) void rsClearObject(rs_allocation* handle) {
  if (!handle) return;
  if (handle->object) rs::release(static_cast<rs::AllocationObject*>(const_cast<void*>(handle->object)));
  // Clearing the handle makes a second call on it find no object, so the reference is not released
  // twice.
  std::memset(static_cast<void*>(handle), 0, sizeof *handle);
}
