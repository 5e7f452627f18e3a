// crossfade through the real cross-fade library.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;

// The expected colour is integer arithmetic that truncates toward zero, so a falling component
// rounds toward the first image: from 200 to 100 at weight 128 the step is -12800 / 255 = -50,
// which gives 150. The result's alpha is the second image's even at weight 0.
TEST(Crossfade, MixesByTheWeightWithTheSecondImagesAlpha) {
  rs::Context context;
  const Image first = host_test::random_image(31, 9, 1), second = host_test::random_image(31, 9, 2);
  // The ends of the range are exact: 0 leaves the first image's colours, and 255 gives (b - a) *
  // 255 / 255 = b - a, the second's.
  for (const int alpha : {0, 1, 100, 128, 254, 255}) {
    const Image result = rsimage::crossfade(context, first, second, {.alpha = alpha});
    for (size_t i = 0; i < result.pixels.size(); ++i) {
      const auto mix = [&](int a, int b) { return a + (b - a) * alpha / 255; };
      const rsimage::Pixel a = first.pixels[i], b = second.pixels[i], r = result.pixels[i];
      ASSERT_EQ(r, (rsimage::Pixel{uint8_t(mix(a.r, b.r)), uint8_t(mix(a.g, b.g)), uint8_t(mix(a.b, b.b)), b.a}))
          << "pixel " << i << ", alpha " << alpha;
    }
  }
}

// Images of several MiB, which the host keeps on huge pages and whose memory the next result of the same
// size takes over: two results in a row are both right, and neither source changes.
TEST(Crossfade, LargeImagesOneAfterAnother) {
  rs::Context context;
  const Image first = host_test::random_image(1200, 1000, 3), second = host_test::random_image(1200, 1000, 4);
  const Image first_before = first, second_before = second;
  for (const int alpha : {77, 200}) {
    const Image result = rsimage::crossfade(context, first, second, {.alpha = alpha});
    // The loop below runs to the result's size and indexes both sources with it, so a wrong size
    // must stop the test here.
    ASSERT_EQ(result.pixels.size(), first.pixels.size());
    for (size_t i = 0; i < result.pixels.size(); ++i) {
      const auto mix = [&](int a, int b) { return a + (b - a) * alpha / 255; };
      const rsimage::Pixel a = first.pixels[i], b = second.pixels[i], r = result.pixels[i];
      ASSERT_EQ(r, (rsimage::Pixel{uint8_t(mix(a.r, b.r)), uint8_t(mix(a.g, b.g)), uint8_t(mix(a.b, b.b)), b.a}))
          << "pixel " << i << ", alpha " << alpha;
    }
  }
  EXPECT_EQ(first, first_before);
  EXPECT_EQ(second, second_before);
}

// Handed over, the first image is written over with exactly the pixels of the copying call, whatever its
// size and however many threads share it; the second may be the first itself.
TEST(Crossfade, OverTheFirstImageGivesTheSamePixelsAsACopy) {
  struct Case {
    uint32_t width, height;
    int alpha;
  };
  const Case cases[] = {{1, 1, 128}, {5, 3, 0}, {31, 9, 255}, {640, 480, 77}, {1031, 300, 200}};
  uint64_t seed = 20;
  for (const Case& c : cases) {
    const Image first = host_test::random_image(c.width, c.height, ++seed);
    const Image second = host_test::random_image(c.width, c.height, ++seed);
    for (const unsigned threads : rs_test::thread_counts()) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(threads) + " threads");
      rs::Context context(threads);
      Image source = first;
      const rsimage::Pixel* memory = source.pixels.data();
      const Image result = rsimage::crossfade(context, std::move(source), second, {.alpha = c.alpha});
      EXPECT_EQ(result, rsimage::crossfade(context, first, second, {.alpha = c.alpha}));
      EXPECT_EQ(result.pixels.data(), memory) << "faded into a new image";
      Image self = first;
      EXPECT_EQ(rsimage::crossfade(context, std::move(self), self, {.alpha = c.alpha}),
                rsimage::crossfade(context, first, first, {.alpha = c.alpha}));
    }
  }
  // A refused image stays the caller's.
  rs::Context context(1);
  Image kept(4, 3, {1, 2, 3, 4});
  EXPECT_THROW(rsimage::crossfade(context, std::move(kept), Image(4, 3), {.alpha = 300}), rsimage::Error);
  EXPECT_EQ(kept, Image(4, 3, {1, 2, 3, 4}));
}

TEST(Crossfade, RefusesMismatchedImagesAndWeights) {
  rs::Context context(1);
  // Turns a call into its error text, or into "accepted" when nothing is thrown, so a missing
  // refusal fails the comparisons below.
  const auto message = [&](const Image& first, const Image& second, int alpha) {
    try {
      rsimage::crossfade(context, first, second, {.alpha = alpha});
    } catch (const rsimage::Error& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  // Both sizes hold 12 pixels, so comparing pixel counts would not be enough to refuse this pair.
  EXPECT_EQ(message(Image(4, 3), Image(3, 4), 10), "fade: the images differ in size (4 x 3 and 3 x 4); both must be the same");
  EXPECT_EQ(message(Image(4, 3), Image(4, 3), 256), "fade: alpha 256 is out of range; it must be 0 to 255");
  EXPECT_EQ(message(Image(4, 3), Image(4, 3), -1), "fade: alpha -1 is out of range; it must be 0 to 255");
}

}  // namespace
