// What every image reader target does with an input: reads it like read_image, but refuses a claim above
// kMaxPixels before pixel storage is allocated, so that a small input claiming a vast image costs the
// fuzzer neither memory (libFuzzer counts a large allocation as a failure) nor time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// 1024 x 1024: enough for every path of the decoders (many rows, wide rows, interlace passes), small
// enough for thousands of inputs a second.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

// Opens the bytes as an image file, reads every row, and checks the reader's contract: any failure is an
// rsimage::Error (anything else thrown escapes, and libFuzzer reports it), and a row past the last is
// refused.
void read_bounded(const uint8_t* data, size_t size);

}  // namespace fuzz
