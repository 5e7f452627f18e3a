// Properties of whole streams: independent of the stripe height, of what the instance coded before, of how
// the launches are cut and of the number of threads.
#include <algorithm>

#include "fixture.h"
#include "support/stream_layout.h"
#include "synthetic_image.h"

namespace dct_test {
namespace {

// Sides that are not multiples of 8, so that the padded edge and a short last stripe are part of it.
const Image& picture() {
  static const Image image = synthetic_image(203, 141, 11);
  return image;
}

TEST_F(EncoderTest, StripeHeightDoesNotChangeTheStream) {
  for (int32_t quality : {30, 95}) {
    EncodeOptions options;
    options.quality = quality;
    const std::vector<uint8_t> whole = encode(encoder, picture(), options);
    for (uint32_t rows : {8u, 16u, 64u}) {
      options.stripe_rows = rows;
      EXPECT_EQ(encode(encoder, picture(), options), whole) << "quality " << quality << ", stripes of " << rows;
    }
  }
}

// The host pads a picture whose sides are not multiples of 8 by repeating its last column and row: the
// stream is that of the picture padded by hand, but for the real size in SOF0.
TEST_F(EncoderTest, PaddingRepeatsTheLastColumnAndRow) {
  const Image& small = picture();
  Image padded{round_up_to_block(small.width), round_up_to_block(small.height), {}};
  for (uint32_t y = 0; y < padded.height; ++y)
    for (uint32_t x = 0; x < padded.width; ++x) {
      const uint8_t* p = &small.rgba[(size_t{std::min(y, small.height - 1)} * small.width + std::min(x, small.width - 1)) * 4];
      padded.rgba.insert(padded.rgba.end(), p, p + 4);
    }
  std::vector<uint8_t> from_small = encode(encoder, small);
  const std::vector<uint8_t> from_padded = encode(encoder, padded);
  const size_t size_field = HeaderLayout{33}.sof0() + 5;  // lines, then samples per line
  ASSERT_EQ(from_small.size(), from_padded.size());
  EXPECT_EQ(from_small[size_field + 1], small.height & 0xFF);
  EXPECT_EQ(from_small[size_field + 3], small.width & 0xFF);
  std::copy(from_padded.begin() + size_field, from_padded.begin() + size_field + 4, from_small.begin() + size_field);
  EXPECT_EQ(from_small, from_padded);
}

// setup starts a fresh stream: after another image (other size, other quality) the bytes are those of a
// freshly loaded instance.
TEST_F(EncoderTest, SecondImageEqualsAFreshInstance) {
  EncodeOptions first;
  first.quality = 12;
  first.stripe_rows = 24;
  encode(encoder, synthetic_image(77, 45, 5), first);
  Encoder fresh(shared_context(), rs_test::library("dctcoder"));
  EXPECT_EQ(encode(encoder, picture()), encode(fresh, picture()));
}

TEST(EncoderLaunches, StreamDoesNotDependOnCutOrThreads) {
  std::vector<uint8_t> reference;
  {
    rs::Context single(1);
    Encoder encoder(single, rs_test::library("dctcoder"));
    reference = encode(encoder, picture());
  }
  for (unsigned threads : rs_test::thread_counts()) {
    rs::Context context(threads);
    Encoder encoder(context, rs_test::library("dctcoder"));
    for (uint64_t seed : {0u, 1u, 2u}) {
      EncodeOptions options;
      options.stripe_rows = 32;
      options.launch.random_cut_seed = seed;
      EXPECT_EQ(encode(encoder, picture(), options), reference) << threads << " threads, cut seed " << seed;
    }
  }
}

}  // namespace
}  // namespace dct_test
