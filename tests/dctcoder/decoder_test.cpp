// Whole streams against libjpeg-turbo: real photographs decode to their size with a PSNR at least that of
// libjpeg-turbo's own 4:4:4 float-DCT encoding (less 0.2 dB), and the tables we announce are the ones it
// derives for the same quality.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fixture.h"
#include "support/photo_io.h"

namespace dct_test {
namespace {

// The payloads of every segment with the given marker, concatenated (marker and length left out).
std::vector<uint8_t> segments(const std::vector<uint8_t>& stream, uint8_t marker) {
  std::vector<uint8_t> payload;
  size_t at = 2;  // after SOI
  while (at + 4 <= stream.size() && stream[at] == 0xFF && stream[at + 1] != 0xDA) {
    const size_t length = size_t{stream[at + 2]} << 8 | stream[at + 3];
    if (stream[at + 1] == marker) payload.insert(payload.end(), stream.begin() + at + 4, stream.begin() + at + 2 + length);
    at += 2 + length;
  }
  return payload;
}

class PhotoTest : public EncoderTest, public testing::WithParamInterface<const char*> {};

int max_error(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

// How far below libjpeg-turbo's PSNR ours may lie. The stream must reproduce a colour conversion that keeps
// Y, Cb and Cr unrounded and halves B and R in integers, so Cb or Cr lose half a unit wherever B or R is
// odd; libjpeg-turbo rounds exact values to integer samples. Where quantisation is coarse that is noise,
// but for the one photo that is itself a fine JPEG re-coded near its own quantisation grid it costs 0.15 dB
// at quality 80 (0.08 dB remain with exact halves). At quality 100 (all quantisers 1) it dominates, and
// libjpeg-turbo's integer samples recover photos that were JPEGs almost exactly: there the comparison
// cannot hold, and the check is a bound on the error itself instead.
double allowed_shortfall(const std::string& photo, int quality) {
  return quality == 80 && photo == "path-2560x1600.jpg" ? 0.3 : 0.2;
}

TEST_P(PhotoTest, DecodesAtLeastAsWellAsLibjpegTurbo) {
  const Image photo = load_photo(rs_test::source_file(std::string("tests/dctcoder/data/") + GetParam()));
  for (int quality : {1, 50, 80, 100}) {
    SCOPED_TRACE(testing::Message() << GetParam() << " at quality " << quality);
    EncodeOptions options;
    options.quality = quality;
    options.stripe_rows = 64;
    const std::vector<uint8_t> ours = encode(encoder, photo, options);
    const Image decoded = decode_jpeg(ours);
    ASSERT_EQ(decoded.width, photo.width);
    ASSERT_EQ(decoded.height, photo.height);
    const std::vector<uint8_t> theirs = peer_encode(photo, quality);
    const double psnr_ours = psnr(photo, decoded);
    const double psnr_theirs = psnr(photo, decode_jpeg(theirs));
    if (quality < 100) {
      EXPECT_GE(psnr_ours, psnr_theirs - allowed_shortfall(GetParam(), quality));
    } else {
      EXPECT_LE(max_error(photo, decoded), 5);
      EXPECT_GE(psnr_ours, 48.5);
    }
    std::printf("%-20s q%-3d ours %9zu bytes %6.2f dB   libjpeg-turbo %9zu bytes %6.2f dB\n", GetParam(), quality,
                ours.size(), psnr_ours, theirs.size(), psnr_theirs);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PhotoTest,
                         testing::Values("astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg",
                                         "path-2560x1600.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find_first_of(".-"));
                         });

// Same quantisers (in zigzag order) and the same four Huffman tables as libjpeg-turbo at every quality.
TEST_F(EncoderTest, TablesEqualLibjpegTurbosForEveryQuality) {
  const Image tiny{8, 8, std::vector<uint8_t>(8 * 8 * 4, 100)};
  for (int quality = 1; quality <= 100; ++quality) {
    encoder.setup(quality, 8, 8);
    encoder.write_headers(8, 8);
    const std::vector<uint8_t> ours = encoder.take();
    const std::vector<uint8_t> theirs = peer_encode(tiny, quality);
    EXPECT_EQ(segments(ours, 0xDB), segments(theirs, 0xDB)) << "DQT at quality " << quality;
    EXPECT_EQ(segments(ours, 0xC4), segments(theirs, 0xC4)) << "DHT at quality " << quality;
  }
}

// Clamped coefficients still make a stream that a decoder reads to the end.
TEST_F(EncoderTest, ClampedCoefficientsDecode) {
  encoder.setup(100, 16, 8);
  encoder.write_headers(16, 8);
  encoder.bind_stripe(16, 8);
  for (uint32_t e = 0; e < 128; ++e) {
    const int32_t v = e % 2 ? INT32_MAX : INT32_MIN;
    encoder.coefficients().at<Coefficients>(e, 0) = {v, e % 2 ? INT32_MIN : INT32_MAX, v / 3, 0};
  }
  encoder.huffman_encode(128, 1);
  std::vector<uint8_t> stream = encoder.take();
  encoder.write_eoi();
  const std::vector<uint8_t> tail = encoder.take();
  stream.insert(stream.end(), tail.begin(), tail.end());
  const Image decoded = decode_jpeg(stream);
  EXPECT_EQ(decoded.width, 16u);
  EXPECT_EQ(decoded.height, 8u);
}

}  // namespace
}  // namespace dct_test
