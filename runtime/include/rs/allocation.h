// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// rs::Allocation: a 1-D or 2-D array of fixed-size elements whose memory the runtime owns (zeroed on
// creation). Copies share one reference-counted allocation object; binding it to a library's object
// variable takes a further reference, which the library releases with rsClearObject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace rs {

struct AllocationObject;

class Allocation {
 public:
  Allocation() = default;
  // A 1-D allocation of `count` elements (its y dimension is 1).
  static Allocation create_1d(uint32_t element_size, uint32_t count);
  // A 2-D allocation; stride is the row pitch in bytes, 0 for rows packed tightly.
  static Allocation create_2d(uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride = 0);
  // A 2-D allocation over memory that the host owns (no copy, nothing zeroed): element (x, y) at
  // data + y * stride + x * element_size. `keep` is held until the last reference to the allocation goes
  // (a bound handle's included), so it may own the memory; with an empty `keep` the caller guarantees
  // that the memory outlives every reference.
  static Allocation adopt_2d(void* data, uint32_t element_size, uint32_t width, uint32_t height, uint32_t stride,
                             std::shared_ptr<void> keep = {});

  Allocation(const Allocation& other);
  Allocation(Allocation&& other) noexcept;
  Allocation& operator=(Allocation other) noexcept;
  ~Allocation();

  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const Allocation& other) const { return object_ == other.object_; }

  uint32_t element_size() const;
  uint32_t width() const;   // x dimension, in elements
  uint32_t height() const;  // y dimension, 1 for a 1-D allocation
  bool is_2d() const;
  uint32_t stride() const;  // bytes from (x, y) to (x, y + 1)
  size_t size_bytes() const;

  std::byte* data() const;
  std::byte* row(uint32_t y) const { return data() + static_cast<size_t>(y) * stride(); }
  std::span<std::byte> bytes() const { return {data(), size_bytes()}; }

  // Element (x, y) as T; sizeof(T) must be the element size (checked).
  template <typename T>
  T& at(uint32_t x, uint32_t y = 0) const {
    check_element(sizeof(T), x, y);
    return *reinterpret_cast<T*>(row(y) + static_cast<size_t>(x) * sizeof(T));
  }

  // Number of references held: one per Allocation copy and one per bound handle.
  uint32_t references() const;

  // The runtime allocation object, as a library's handle points at it.
  AllocationObject* object() const { return object_; }
  static Allocation adopt_reference(AllocationObject* object);  // takes over one existing reference

 private:
  explicit Allocation(AllocationObject* object) : object_(object) {}
  void check_element(size_t size, uint32_t x, uint32_t y) const;
  AllocationObject* object_ = nullptr;
};

}  // namespace rs
