// A deterministic test picture with what photographs have: smooth gradients, hard edges, fine texture
// and noise, so that its blocks use most of the code tables. The same in both pointer widths.
#pragma once

#include <cstdint>

#include "support/encoder_host.h"

namespace dct_test {

Image synthetic_image(uint32_t width, uint32_t height, uint64_t seed);

}  // namespace dct_test
