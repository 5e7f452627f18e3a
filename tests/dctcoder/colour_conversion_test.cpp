// Kernel root: RGB to Y, Cb, Cr in single precision, exact to the bit.
#include <cmath>

#include "fixture.h"

namespace dct_test {
namespace {

struct ColourCase {
  uint8_t r, g, b;
  double y, cb, cr;  // the exact single-precision results
};

const ColourCase kColours[] = {
    {0, 0, 0, 0, 128, 128},
    {255, 255, 255, 255, 127.5, 127.50000762939453},
    {128, 128, 128, 128, 128, 128},
    {1, 1, 1, 1, 127.5, 127.5},  // odd greys lose half a unit to the integer halving
    {2, 2, 2, 2, 128, 128},
    {255, 0, 0, 76.2449951171875, 84.97129821777344, 255},
    {0, 255, 0, 149.68499755859375, 43.52870178222656, 21.234054565429688},
    {0, 0, 255, 29.06999969482422, 255, 107.26595306396484},
    {255, 255, 0, 225.92999267578125, 0.5, 148.2340545654297},
    {0, 255, 255, 178.7550048828125, 170.52870178222656, 0.5000076293945312},
    {100, 150, 200, 140.75, 161.43699645996094, 98.93450164794922},
};

constexpr float kUntouched = -1234.5f;

// The table's pixels sit in row 1 of a 16 x 8 stripe, alpha differing from pixel to pixel; the kernel runs
// over that row only. Lane 3 and every element outside the launch keep their previous contents.
TEST_F(EncoderTest, RootConvertsEachPixelExactly) {
  constexpr uint32_t kCount = std::size(kColours);
  encoder.bind_stripe(16, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) sample(x, y) = {kUntouched, kUntouched, kUntouched, kUntouched};

  rs::Allocation pixels = rs::Allocation::create_2d(4, kCount, 2);
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint8_t rgba[4] = {kColours[i].r, kColours[i].g, kColours[i].b, static_cast<uint8_t>(i * 37)};
    std::memcpy(&pixels.at<uint32_t>(i, 1), rgba, 4);
  }
  rs::LaunchOptions row_one;
  row_one.y = rs::Range{1, 2};
  encoder.script().launch("root", &pixels, nullptr, row_one);

  for (uint32_t i = 0; i < kCount; ++i) {
    const ColourCase& c = kColours[i];
    SCOPED_TRACE(testing::Message() << "R, G, B = " << int{c.r} << ", " << int{c.g} << ", " << int{c.b});
    EXPECT_EQ(sample(i, 1).y, static_cast<float>(c.y));
    EXPECT_EQ(sample(i, 1).cb, static_cast<float>(c.cb));
    EXPECT_EQ(sample(i, 1).cr, static_cast<float>(c.cr));
    EXPECT_EQ(sample(i, 1).unused, kUntouched);
  }
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      if (y != 1 || x >= kCount) {
        EXPECT_EQ(sample(x, y).y, kUntouched) << x << ", " << y;
      }
}

// Every intermediate of the conversion, for every R, G, B, is 0 or a normal float: the NEON lanes of armv7,
// which flush subnormals to zero, therefore give the IEEE results. (The same operations as the kernel, on
// this machine's IEEE single precision.)
TEST(ColourConversionRange, NoIntermediateIsSubnormal) {
  uint32_t subnormal = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const float fr = r, fg = g, fb = b, hr = r >> 1, hb = b >> 1;
        float v[15];
        v[0] = fg * 0.587f, v[1] = fr * 0.299f, v[2] = fb * 0.114f;
        v[3] = v[0] + v[1], v[4] = v[3] + v[2];
        v[5] = fg * -0.33126f, v[6] = fr * -0.16874f;
        v[7] = v[5] + v[6], v[8] = v[7] + hb, v[9] = v[8] + 128.0f;
        v[10] = fg * -0.41869f, v[11] = fb * -0.08131f;
        v[12] = hr + v[10], v[13] = v[12] + v[11], v[14] = v[13] + 128.0f;
        for (const float x : v) subnormal += std::fpclassify(x) == FP_SUBNORMAL;
      }
    }
  }
  EXPECT_EQ(subnormal, 0u);
}

}  // namespace
}  // namespace dct_test
