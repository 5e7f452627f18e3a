// Implements Image of rsimage/image.h and the memory under its pixels: a large block asks for huge pages,
// and the last one freed is kept for the next image of the same size.
#include "rsimage/image.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <utility>
#include <string>

#include "rsimage/error.h"

namespace rsimage {

namespace {

// At 2 MiB, the huge page size of x86-64 and aarch64; smaller blocks stay on ordinary pages, where a
// rounded-up block would waste more than it saves.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = 2 * kHugePage;

bool on_huge_pages(size_t bytes) { return sizeof(void*) == 8 && bytes >= kHugeFrom; }
size_t huge_rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Sizes the pixels of a width x height image, throwing the error a person can act on when they do not fit.
template <typename Fill>
void make_pixels(Image& image, Fill&& fill) {
  const uint64_t count = uint64_t{image.width} * image.height;
  try {
    if (count > SIZE_MAX / sizeof(Pixel)) throw std::bad_alloc();
    fill(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    throw Error("an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels (" + std::to_string(count * 4 >> 20) + " MiB) does not fit in memory");
  }
}

}  // namespace

namespace detail {

namespace {

// The last large block freed, kept for the next image of the same size. A new block costs the system a
// page fault and the zeroing of every page on its first touch (about a third of a cross-fade's time), an
// operation called again and again on images of one size (frames of a video, a batch of photos) would
// pay that on every call; with the block kept it pays it once. At most one block is kept, and it is marked
// free to the system (MADV_FREE), which may take its pages back when it is short of memory.
class SpareBlock {
 public:
  // The kept block when it has `bytes`; otherwise null, and a block of another size is freed first, so
  // that the one kept never adds to what a new image needs.
  void* take(size_t bytes) {
    void* other = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (memory_ && bytes_ == bytes) return std::exchange(memory_, nullptr);
      other = std::exchange(memory_, nullptr);
    }
    release(other);
    return nullptr;
  }
  // Keeps `memory` in place of the block kept before, which is freed.
  void keep(void* memory, size_t bytes) {
#ifdef MADV_FREE
    madvise(memory, bytes, MADV_FREE);
#endif
    void* older = nullptr;
    {
      std::lock_guard lock(mutex_);
      bytes_ = bytes;
      older = std::exchange(memory_, memory);
    }
    release(older);
  }

  static void release(void* memory) {
    if (memory) ::operator delete(memory, std::align_val_t{kHugePage});
  }

 private:
  std::mutex mutex_;
  void* memory_ = nullptr;
  size_t bytes_ = 0;
};

SpareBlock& spare_block() {
  static SpareBlock& spare = *new SpareBlock;  // never destroyed: images held by statics outlive main
  return spare;
}

}  // namespace

void* allocate_pixel_memory(size_t bytes) {
  if (!on_huge_pages(bytes)) return ::operator new(bytes);
  const size_t rounded = huge_rounded(bytes);
  if (void* spare = spare_block().take(rounded)) return spare;
  void* memory = ::operator new(rounded, std::align_val_t{kHugePage});
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system refuses (huge pages off, or not offered for this memory), the block
  // stays on ordinary pages and nothing else changes.
  madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}

void free_pixel_memory(void* memory, size_t bytes) noexcept {
  if (!on_huge_pages(bytes)) {
    ::operator delete(memory);
    return;
  }
  spare_block().keep(memory, huge_rounded(bytes));
}

}  // namespace detail

Image::Image(uint32_t width, uint32_t height, Pixel fill) : width(width), height(height) {
  make_pixels(*this, [&](size_t count) { pixels.assign(count, fill); });
}

void require_whole_pixels(const Image& image, std::string_view operation, std::string_view role) {
  // In 64 bits, so that a size whose product overflows a 32-bit size_t is refused too.
  if (image.pixels.size() == uint64_t{image.width} * image.height) return;
  throw Error(std::string(operation) + ": the " + std::string(role) + "'s pixels hold " +
              std::to_string(image.pixels.size()) + " pixels, not " + std::to_string(image.width) + " x " +
              std::to_string(image.height));
}

Image Image::uninitialised(uint32_t width, uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  make_pixels(image, [&](size_t count) { image.pixels.resize(count); });
  return image;
}

}  // namespace rsimage
