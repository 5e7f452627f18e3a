// The bytes of an input read whole, for the formats whose libraries decode from memory (WebP, TIFF from a
// stream, HEIF). The buffer grows with the bytes that really arrive, so a length that a header claims
// costs no more than the data there.
#pragma once

#include <cstdint>
#include <vector>

#include "files/input_file.h"

namespace rsimage::detail {

// Up to `most` bytes from the read position of `file`, fewer at the end of the data; each step reads no
// more than has arrived so far (and at least 64 KiB), so memory stays within about twice the bytes held.
std::vector<uint8_t> read_whole(InputFile& file, uint64_t most);

}  // namespace rsimage::detail
