/*
 * Fills an RGBA image row by row from one seeded generator, so adding, dropping or reordering a
 * draw shifts the noise in the pixels after it.
 */
#include "synthetic_image.h"

#include "support/test_support.h"

namespace dct_test {

Image synthetic_image(uint32_t width, uint32_t height, uint64_t seed) {
  Image image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  rs_test::Random random(seed);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(size_t{y} * width + x) * 4];
      const uint32_t noise = random.below(32);
      // Left of or above the centre the unsigned difference wraps, yet its square is right modulo
      // 2^32: 3 - 5 squares to 4.
      const bool disc = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < width * height / 8;
      const bool stripes = ((x / 3) + (y / 5)) % 2 == 0;
      p[0] = static_cast<uint8_t>(disc ? 230 - noise : (x * 255) / width);
      p[1] = static_cast<uint8_t>(stripes && x > width / 3 ? 250 : (y * 255) / height);
      p[2] = static_cast<uint8_t>(x < width / 4 ? random.byte() : ((x + y) * 4) % 256);
      p[3] = static_cast<uint8_t>(random.byte());  // alpha: ignored by the encoder
    }
  }
  return image;
}

}  // namespace dct_test
