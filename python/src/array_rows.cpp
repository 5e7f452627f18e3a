// Implements array_rows.h.
#include "array_rows.h"

#include <cstring>
#include <string>

#include "rsimage/error.h"

namespace rsimage_python {

void ArrayRowSource::read_row(std::span<rsimage::Pixel> row) {
  require_row_room(row, "image rows");
  if (next_ >= pixels_.height) throw rsimage::Error("all " + std::to_string(pixels_.height) + " rows have been read");
  const uint32_t y = next_++;
  const ptrdiff_t c = pixels_.channel_stride;
  const bool alpha = pixels_.channels == 4;
  for (uint32_t x = 0; x < pixels_.width; ++x) {
    const uint8_t* p = pixels_.at(x, y);
    // Components lie c bytes apart, not necessarily side by side; p[3 * c] is read only with 4
    // channels, since RGB has no such byte.
    row[x] = {p[0], p[c], p[2 * c], alpha ? p[3 * c] : uint8_t{255}};
  }
}

const rsimage::Pixel* ArrayRowSource::rows_in_memory() const {
  if (!pixels_.packed_rgba()) return nullptr;
  // Starts at the first unread row: width 100 after 2 reads gives byte 800. Widening next_ first
  // keeps the product from wrapping at 32 bits.
  return reinterpret_cast<const rsimage::Pixel*>(pixels_.data + size_t{next_} * pixels_.width * 4);
}

}  // namespace rsimage_python
