// Implements whole_input.h.
#include "files/whole_input.h"

#include <algorithm>

namespace rsimage::detail {

std::vector<uint8_t> read_whole(InputFile& file, uint64_t most) {
  std::vector<uint8_t> bytes;
  if (const std::optional<uint64_t> left = file.remaining()) most = std::min(most, *left);
  constexpr uint64_t kFirstStep = uint64_t{1} << 16;
  while (bytes.size() < most) {
    const uint64_t have = bytes.size();
    // Doubles what is held: a `most` of 200 KiB is read in steps of 64, 64 and 72 KiB.
    const uint64_t step = std::min(most - have, std::max(kFirstStep, have));
    bytes.resize(static_cast<size_t>(have + step));
    const size_t got = file.read(bytes.data() + have, static_cast<size_t>(step));
    bytes.resize(static_cast<size_t>(have + got));
    // A short read is taken as the end of the data; the resize above has already dropped the
    // unfilled tail.
    if (got < step) break;
  }
  return bytes;
}

}  // namespace rsimage::detail
