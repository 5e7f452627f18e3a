// Core type of the host API, shared by every layer (the application API and the library classes).
//
// An RGBA image in host memory: 8-bit R, G, B, A per pixel, rows packed top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace rsimage {

// Byte for byte the pixel element of the compute libraries: R, G, B, A.
struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4);

namespace detail {
// The memory behind PixelAllocator (large blocks on huge pages where the system grants them).
void* allocate_pixel_memory(size_t bytes);
void free_pixel_memory(void* memory, size_t bytes) noexcept;
}  // namespace detail

// The allocator of Image::pixels. It differs from std::allocator in two ways, both for the sake of
// images of many megabytes that an operation is about to overwrite whole:
// - an element made without a value (resize(n), a vector of n) is left as the memory holds it, not
//   zeroed: an operation that writes every pixel pays no pass over the memory beforehand. Give a value
//   (resize(n, Pixel{}), Image(width, height, fill)) for defined pixels.
// - a large block is aligned to and backed by huge pages when the system offers them, so that the first
//   touch of a new image costs one page fault per 2 MiB instead of one per 4 KiB.
template <typename T>
struct PixelAllocator {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  using value_type = T;

  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::allocate_pixel_memory(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) noexcept { detail::free_pixel_memory(memory, count * sizeof(T)); }

  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    // Without arguments nothing is written: the bytes stay as allocated (T is trivially copyable, so the
    // storage that allocate() returns already holds a T).
    if constexpr (sizeof...(Args) > 0) std::construct_at(place, std::forward<Args>(args)...);
  }

  friend bool operator==(const PixelAllocator&, const PixelAllocator&) = default;
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Pixel, PixelAllocator<Pixel>> pixels;  // width * height, row after row

  Image() = default;
  // An image of the given size with every pixel set to `fill`. Throws rsimage::Error when the pixels
  // cannot be held in memory.
  Image(uint32_t width, uint32_t height, Pixel fill = {});

  // An image of the given size whose pixels are left undefined, for a writer that sets every one of them
  // (a decoder, an operation's result). Throws rsimage::Error as the constructor does.
  static Image uninitialised(uint32_t width, uint32_t height);

  Pixel& at(uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Pixel& at(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  std::span<Pixel> row(uint32_t y) { return {pixels.data() + static_cast<size_t>(y) * width, width}; }
  std::span<const Pixel> row(uint32_t y) const {
    return {pixels.data() + static_cast<size_t>(y) * width, width};
  }
  size_t pixel_count() const { return static_cast<size_t>(width) * height; }

  friend bool operator==(const Image&, const Image&) = default;
};

// What every operation that takes an Image checks before anything else: that `pixels` holds exactly
// width x height pixels. The fields are public, so a caller can set a size that its pixels do not have;
// such an image is refused, never read or written past its pixels. Throws rsimage::Error naming the
// operation and both sizes: "blur: the image's pixels hold 99 pixels, not 10 x 10" (`role` names the
// image: "image", "cube", "second image").
void require_whole_pixels(const Image& image, std::string_view operation, std::string_view role = "image");

}  // namespace rsimage
