// Known streams of synthetic pictures, in both pointer widths: the digest of every byte at qualities 1, 50,
// 80 and 100, each at several stripe heights and launch cuts. The expected digests were taken from the
// encoder before its transform, coder and bit writer were tuned for speed; any change of one output bit
// fails here.
#include "fixture.h"
#include "stream_digest.h"
#include "synthetic_image.h"

namespace dct_test {
namespace {

struct GoldenCase {
  uint32_t width, height;
  uint64_t seed;
  int32_t quality;
  StreamDigest expected;
};

const GoldenCase kCases[] = {
    // Sides that are not multiples of 8: the padded edge and a short last stripe.
    {203, 141, 11, 1, {0x0e6cb28962ced943u, 2568}},
    {203, 141, 11, 50, {0x7f07ceb2de27f588u, 13159}},
    {203, 141, 11, 80, {0x372d6fdc64487e6au, 23184}},
    {203, 141, 11, 100, {0xa1f4f67f11fd5913u, 84723}},
    // Wider than tall, and more blocks per row than any of the fields' widths.
    {517, 72, 5, 1, {0x5d8e3521d1c61570u, 3042}},
    {517, 72, 5, 50, {0xc37023020ffe83a1u, 16130}},
    {517, 72, 5, 80, {0xf54cd92dda4978d4u, 28225}},
    {517, 72, 5, 100, {0xd26e065de3d37350u, 103484}},
    // A single block, one pixel of it real.
    {1, 1, 3, 80, {0x927b6bc44d7abb1cu, 650}},
};

TEST_F(EncoderTest, SyntheticPicturesEncodeToKnownStreams) {
  for (const GoldenCase& c : kCases) {
    const Image picture = synthetic_image(c.width, c.height, c.seed);
    for (uint32_t rows : {0u, 8u, 24u}) {
      for (uint64_t cut : {uint64_t{0}, static_cast<uint64_t>(c.quality) * 977 + rows}) {
        EncodeOptions options;
        options.quality = c.quality;
        options.stripe_rows = rows;
        options.launch.random_cut_seed = cut;
        const StreamDigest actual = digest_of(encode(encoder, picture, options));
        EXPECT_EQ(actual, c.expected) << c.width << " x " << c.height << " at quality " << c.quality
                                      << ", stripes of " << rows << ", cut " << cut << ": "
                                      << describe(actual);
      }
    }
  }
}

}  // namespace
}  // namespace dct_test
