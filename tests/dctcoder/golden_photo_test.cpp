// Known streams of the corpus photographs: the digest of every byte at qualities 1, 50, 80 and 100, each
// at several stripe heights. The expected digests were taken from the encoder before its transform, coder
// and bit writer were tuned for speed; any change of one output bit fails here. (The 32-bit configuration
// has no image file readers; there the synthetic pictures and the cross-width comparison pin the bits.)
#include "fixture.h"
#include "stream_digest.h"
#include "support/photo_io.h"

namespace dct_test {
namespace {

struct PhotoCase {
  const char* photo;
  StreamDigest expected[4];  // qualities 1, 50, 80, 100
};

const int32_t kQualities[4] = {1, 50, 80, 100};

const PhotoCase kPhotos[] = {
    {"astronaut.png",
     {{0xac9dd37b3cecf084u, 9548}, {0x58dfc44d2396eae1u, 34004}, {0x81e058e46fa31987u, 56760}, {0xe67a185ac1e59415u, 351744}}},
    {"chelsea.png",
     {{0x1827cf1aba157dd7u, 4787}, {0x7e12ddc0a2be9fe5u, 16220}, {0x21c1ef999c74ca3eu, 28354}, {0x952a50049c8df51eu, 152934}}},
    {"coffee.png",
     {{0xe7bad124e56dad49u, 8241}, {0xe7a3fb1e97dcaf9eu, 33766}, {0x03484510dad542a1u, 60738}, {0x0d47097ec1e42101u, 362369}}},
    {"rocket.jpg",
     {{0xe5d225c8db57327fu, 8709}, {0xe353c3af38bd6235u, 25368}, {0x88d70edb9af22904u, 45868}, {0x1bf801f97689ae3du, 246733}}},
    {"path-2560x1600.jpg",
     {{0x75a5be9b4fde970bu, 123157}, {0x517f2da7b62d290eu, 713862}, {0x373bfb7e4ffcd3a5u, 973510}, {0x4b5d04966d269c32u, 3412479}}},
};

TEST_F(EncoderTest, PhotosEncodeToKnownStreams) {
  for (const PhotoCase& c : kPhotos) {
    const Image photo = load_photo(rs_test::source_file(std::string("tests/dctcoder/data/") + c.photo));
    for (int q = 0; q < 4; ++q) {
      for (uint32_t rows : {0u, 8u, 64u}) {
        EncodeOptions options;
        options.quality = kQualities[q];
        options.stripe_rows = rows;
        const StreamDigest actual = digest_of(encode(encoder, photo, options));
        EXPECT_EQ(actual, c.expected[q]) << c.photo << " at quality " << kQualities[q] << ", stripes of "
                                         << rows << ": " << describe(actual);
      }
    }
  }
}

}  // namespace
}  // namespace dct_test
