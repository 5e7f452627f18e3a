// Cutting one launch into consecutive sub-ranges so that an operation can report progress between them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/progress.h"

namespace rsimage::detail {

// Calls launch(range) over [0, total) in one piece without a progress callback, or in about 32 pieces
// with one, reporting base + end of piece out of overall after each.
template <typename Launch>
void launch_in_chunks(uint32_t total, const Progress& progress, uint64_t base, uint64_t overall, Launch&& launch) {
  const uint32_t step = progress ? std::max<uint32_t>(1, (total + 31) / 32) : std::max<uint32_t>(1, total);
  for (uint32_t begin = 0; begin < total; begin += step) {
    const uint32_t end = std::min(total, begin + step);
    launch(rs::Range{begin, end});
    if (progress) progress(base + end, overall);
  }
}

}  // namespace rsimage::detail
