// The peer that our encoder is measured and checked against: libjpeg-turbo's baseline encoding with the
// settings ours has (4:4:4, float DCT, the typical Huffman tables, quality scaled the same way), from
// RGBA pixels in memory to a stream in memory. The tests and the benchmarks share it, so that every
// comparison is with the same peer.
#pragma once

#include <cstdint>
#include <vector>

namespace dct_test {

// `rgba`: `height` rows of `width` RGBA pixels, packed; the alpha is ignored.
std::vector<uint8_t> libjpeg_encode_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, int quality);

}  // namespace dct_test
