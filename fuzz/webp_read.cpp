// WebP through the image reader. The RIFF header's length is set to the input's, so that mutations are
// spent on the chunks rather than on a length that the reader would refuse at once.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bounded_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> webp(data, data + size);
  if (webp.size() >= 12 && std::memcmp(webp.data(), "RIFF", 4) == 0) {
    const uint32_t length = static_cast<uint32_t>(webp.size() - 8);
    for (int i = 0; i < 4; ++i) webp[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  fuzz::read_bounded(webp.data(), webp.size());
  return 0;
}
