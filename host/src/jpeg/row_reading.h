// Reading rows of a source into packed pixel memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rsimage/files/row_source.h"

namespace rsimage::detail {

// Reads the source's next `count` rows into `into`, `width` pixels each, one after another.
inline void read_rows(RowSource& source, Pixel* into, uint32_t width, uint32_t count) {
  for (uint32_t y = 0; y < count; ++y) source.read_row(std::span<Pixel>(into + size_t{y} * width, width));
}

}  // namespace rsimage::detail
