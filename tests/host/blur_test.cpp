// stack_blur through the real stack blur library, against a direct evaluation of the blur's sums, and
// the alpha conversion around it.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;
using rsimage::Pixel;

// One line blurred by the definition: the triangle-weighted window sum with the edge pixels repeated,
// times mul >> shr, each colour component capped by the pixel's alpha.
void blur_line(std::vector<Pixel*> line, uint32_t r) {
  const uint64_t weights = uint64_t{r + 1} * (r + 1);
  const uint32_t shr = std::bit_width(weights) - 1 + 9;
  const uint64_t mul = ((uint64_t{1} << shr) + weights - 1) / weights;
  const int n = static_cast<int>(line.size());
  std::vector<Pixel> source(n);
  for (int i = 0; i < n; ++i) source[i] = *line[i];
  for (int y = 0; y < n; ++y) {
    uint64_t sum[3] = {};
    for (int k = -static_cast<int>(r); k <= static_cast<int>(r); ++k) {
      const Pixel& p = source[std::clamp(y + k, 0, n - 1)];
      const uint64_t w = r + 1 - std::abs(k);
      sum[0] += w * p.r;
      sum[1] += w * p.g;
      sum[2] += w * p.b;
    }
    Pixel& out = *line[y];
    out.r = static_cast<uint8_t>(std::min<uint64_t>((sum[0] * mul) >> shr, out.a));
    out.g = static_cast<uint8_t>(std::min<uint64_t>((sum[1] * mul) >> shr, out.a));
    out.b = static_cast<uint8_t>(std::min<uint64_t>((sum[2] * mul) >> shr, out.a));
  }
}

Image reference_blur(Image image, uint32_t r) {
  for (uint32_t y = 0; y < image.height; ++y) {
    std::vector<Pixel*> line;
    for (uint32_t x = 0; x < image.width; ++x) line.push_back(&image.at(x, y));
    blur_line(line, r);
  }
  for (uint32_t x = 0; x < image.width; ++x) {
    std::vector<Pixel*> line;
    for (uint32_t y = 0; y < image.height; ++y) line.push_back(&image.at(x, y));
    blur_line(line, r);
  }
  return image;
}

Image converted(Image image, Pixel (*convert)(Pixel)) {
  for (Pixel& p : image.pixels) p = convert(p);
  return image;
}

TEST(StackBlur, BlursRowsThenColumns) {
  rs::Context context;
  for (const uint32_t radius : {0u, 1u, 3u, 20u, 254u}) {
    SCOPED_TRACE("radius " + std::to_string(radius));
    const Image image = host_test::random_image(23, 17, radius + 1, true);
    EXPECT_EQ(rsimage::stack_blur(context, image, {.radius = radius}), reference_blur(image, radius));
  }
}

TEST(StackBlur, ConvertsStraightAlphaAroundTheBlur) {
  rs::Context context;
  const Image image = host_test::random_image(19, 13, 5);
  const Image straight = rsimage::stack_blur(context, image, {.radius = 2});
  EXPECT_EQ(straight,
            converted(reference_blur(converted(image, rsimage::premultiply), 2), rsimage::unpremultiply));

  // Premultiplied input is blurred as it stands.
  const Image premultiplied = converted(image, rsimage::premultiply);
  EXPECT_EQ(rsimage::stack_blur(context, premultiplied, {.radius = 2, .alpha = rsimage::AlphaMode::premultiplied}),
            reference_blur(premultiplied, 2));
  EXPECT_EQ(rsimage::stack_blur(context, Image(premultiplied), {.radius = 2, .alpha = rsimage::AlphaMode::premultiplied}),
            reference_blur(premultiplied, 2));
}

TEST(StackBlur, ResultIsTheSameForEveryThreadCount) {
  const Image image = host_test::random_image(64, 48, 9);
  rs::Context one(1);
  const Image expected = rsimage::stack_blur(one, image, {.radius = 7});
  for (const unsigned threads : rs_test::thread_counts()) {
    rs::Context context(threads);
    EXPECT_EQ(rsimage::stack_blur(context, image, {.radius = 7}), expected) << threads << " threads";
  }
}

// Straight alpha where most pixels are opaque: the host converts only groups of pixels and rows that hold
// a pixel that is not opaque, and must give what converting every pixel gives. The translucent pixels sit
// on either side of a boundary between groups of 16, in a short last group, alone in a row between opaque
// ones, at alpha 0, 1 and 254; the tall image is cut into several bands of rows on the pool.
TEST(StackBlur, ConvertsOnlyWhatIsNotOpaqueAsIfEveryPixelWere) {
  struct Case {
    const char* what;
    uint32_t width, height;
    std::vector<std::array<uint32_t, 3>> translucent;  // x, y, alpha
  };
  const Case cases[] = {
      {"every pixel opaque", 37, 5, {}},
      {"either side of a group boundary", 37, 6, {{15, 1, 128}, {16, 1, 128}, {31, 2, 200}, {32, 4, 9}}},
      {"in the short last group", 21, 4, {{20, 3, 254}, {16, 0, 1}}},
      {"transparent pixels", 37, 6, {{0, 0, 0}, {36, 5, 0}, {17, 2, 0}}},
      {"one row between opaque rows", 40, 9, {{5, 4, 100}, {6, 4, 30}}},
      {"several bands of rows", 300, 700, {{299, 250, 77}, {0, 699, 1}, {150, 351, 140}, {3, 0, 254}}},
  };
  uint64_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = host_test::random_image(c.width, c.height, ++seed, true);
    for (const auto& [x, y, alpha] : c.translucent) image.at(x, y).a = static_cast<uint8_t>(alpha);
    const Image source = image;
    const Image expected =
        converted(reference_blur(converted(image, rsimage::premultiply), 3), rsimage::unpremultiply);
    for (const unsigned threads : rs_test::thread_counts()) {
      rs::Context context(threads);
      EXPECT_EQ(rsimage::stack_blur(context, image, {.radius = 3}), expected) << threads << " threads";
      // Handed over, the image is premultiplied and blurred where it is.
      EXPECT_EQ(rsimage::stack_blur(context, Image(source), {.radius = 3}), expected) << threads << " threads, in place";
    }
    EXPECT_EQ(image, source) << "the source changed";
  }
}

// At radius 0 the blur changes no premultiplied pixel, so the result is the two conversions alone: every
// (component, alpha) pair, one per pixel, with opaque and translucent pixels side by side in each row.
TEST(StackBlur, RadiusZeroGivesTheConversionsOfEveryComponentAndAlpha) {
  Image image(256, 256);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c)
      image.at(c, a) = {uint8_t(c), uint8_t(255 - c), uint8_t(c * 7), uint8_t(c % 3 == 0 ? 255 : a)};
  rs::Context context;
  EXPECT_EQ(rsimage::stack_blur(context, image, {.radius = 0}),
            converted(converted(image, rsimage::premultiply), rsimage::unpremultiply));
}

TEST(StackBlur, RefusesARadiusAbove254) {
  rs::Context context(1);
  try {
    rsimage::stack_blur(context, Image(4, 4), {.radius = 255});
    ADD_FAILURE() << "radius 255 accepted";
  } catch (const rsimage::Error& error) {
    EXPECT_STREQ(error.what(), "blur: radius 255 is out of range; it must be 0 to 254");
  }
}

TEST(StackBlur, ReportsProgressOverAllLines) {
  rs::Context context(2);
  uint64_t last = 0, calls = 0;
  rsimage::stack_blur(context, Image(40, 30), {.radius = 1, .progress = [&](uint64_t done, uint64_t total) {
                                                 EXPECT_EQ(total, 70u);
                                                 EXPECT_GT(done, last);
                                                 last = done;
                                                 ++calls;
                                               }});
  EXPECT_EQ(last, 70u);
  EXPECT_GT(calls, 2u);
}

// Every (component, alpha) pair, exhaustively.
TEST(AlphaConversion, OpaquePixelsAreUnchanged) {
  for (int c = 0; c < 256; ++c) {
    const Pixel p{uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), 255};
    EXPECT_EQ(rsimage::premultiply(p), p);
    EXPECT_EQ(rsimage::unpremultiply(p), p);
  }
}

TEST(AlphaConversion, RoundsToNearestBothWays) {
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const Pixel straight{uint8_t(c), 0, 255, uint8_t(a)};
      const Pixel pre = rsimage::premultiply(straight);
      ASSERT_LE(std::abs(pre.r * 255 - c * a), 127) << c << " at alpha " << a;
      ASSERT_EQ(pre.b, a);
      ASSERT_EQ(pre.a, a);
      if (c > a) continue;
      // A premultiplied component (at most its alpha) comes back exactly after a trip to straight alpha.
      const Pixel stored{uint8_t(c), 0, 0, uint8_t(a)};
      const Pixel back = rsimage::unpremultiply(stored);
      if (a > 0) {
        ASSERT_LE(std::abs(back.r * a - c * 255), a / 2 + 1) << c << " at alpha " << a;
      }
      ASSERT_EQ(rsimage::premultiply(back), stored) << c << " at alpha " << a;
    }
}

}  // namespace
