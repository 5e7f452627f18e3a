// The lossless rewrite of encoder streams (rsimage::transcode_jpeg and EncodeOptions::optimize and
// ::progressive), checked with libjpeg-turbo as the decoder: the pixels must not move by a single level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::EncodeOptions;
using rsimage::Image;

std::vector<std::byte> encode(const Image& image, const EncodeOptions& options) {
  return host_test::encode_streamed(image, options);
}

// The markers of the segments before the first scan, in order (SOI first, SOS last).
std::vector<int> header_markers(const std::vector<std::byte>& stream) {
  std::vector<int> markers;
  size_t at = 0;
  // Stops at the first byte that is not 0xFF where a marker should be, so a malformed header gives
  // a short list instead of a read past the end.
  while (at + 1 < stream.size() && stream[at] == std::byte{0xff}) {
    const int marker = static_cast<int>(stream[at + 1]);
    markers.push_back(marker);
    if (marker == 0xda) break;
    // SOI stands alone without a length field, so only its two bytes are skipped.
    if (marker == 0xd8) {
      at += 2;
      continue;
    }
    if (at + 3 >= stream.size()) break;
    // The big-endian length counts its own two bytes but not the marker: a length of 16 moves on
    // by 18.
    at += 2 + (static_cast<size_t>(stream[at + 2]) << 8 | static_cast<size_t>(stream[at + 3]));
  }
  return markers;
}

bool has(const std::vector<int>& markers, int marker) {
  return std::find(markers.begin(), markers.end(), marker) != markers.end();
}

// The segment starting with `marker` as bytes, or empty.
std::string segment(const std::vector<std::byte>& stream, int marker) {
  const std::string text(reinterpret_cast<const char*>(stream.data()), stream.size());
  // Takes the first place where the two bytes occur, without walking the segments. The braces
  // matter: they build a string of these two characters, not a repeat count and a character.
  const size_t at = text.find(std::string{'\xff', static_cast<char>(marker)});
  if (at == std::string::npos || at + 3 >= text.size()) return {};
  // The casts keep length bytes of 0x80 and above from turning negative where char is signed.
  return text.substr(at, 2 + (static_cast<unsigned char>(text[at + 2]) << 8 | static_cast<unsigned char>(text[at + 3])));
}

TEST(TranscodeJpeg, RewritesLosslesslyAndKeepsTheMarkers) {
  struct Case {
    const char* name;
    Image image;
    EncodeOptions exact;
  };
  const Case cases[] = {
      {"random 75 x 83, quality 90", host_test::random_image(75, 83, 3, true), {.quality = 90}},
      {"smooth 257 x 130 with a comment", host_test::smooth_image(257, 130), {.comment = "a soft disc"}},
      {"smooth 64 x 65, quality 100", host_test::smooth_image(64, 65), {.quality = 100}},
      {"random 130 x 96 in restart bands", host_test::random_image(130, 96, 5, true), {.restart_rows = 16}},
      {"1 x 1", host_test::random_image(1, 1, 9, true), {}},
  };
  struct Mode {
    bool optimize, progressive;
    int frame;  // SOF0 baseline or SOF2 progressive
  };
  for (const Case& c : cases) {
    const std::vector<std::byte> exact = encode(c.image, c.exact);
    const Image pixels = host_test::decode_jpeg(exact);
    for (const Mode mode : {Mode{true, false, 0xc0}, Mode{false, true, 0xc2}, Mode{true, true, 0xc2}}) {
      SCOPED_TRACE(std::string(c.name) + (mode.optimize ? ", optimize" : "") + (mode.progressive ? ", progressive" : ""));
      EncodeOptions options = c.exact;
      options.optimize = mode.optimize;
      options.progressive = mode.progressive;
      const std::vector<std::byte> rewritten = encode(c.image, options);
      // A progressive stream is libjpeg-turbo's rewrite; optimized tables alone are the host's own
      // (optimize_test.cpp holds them to the rewrite's size).
      const std::vector<std::byte> transcoded =
          rsimage::transcode_jpeg(exact, {.optimize = mode.optimize, .progressive = mode.progressive});
      if (mode.progressive) {
        EXPECT_EQ(rewritten, transcoded);
      }
      EXPECT_EQ(host_test::decode_jpeg(transcoded).pixels, pixels.pixels);

      const Image decoded = host_test::decode_jpeg(rewritten);
      ASSERT_EQ(decoded.width, pixels.width);
      ASSERT_EQ(decoded.height, pixels.height);
      EXPECT_TRUE(decoded.pixels == pixels.pixels) << "largest difference " << host_test::max_difference(decoded, pixels);

      const std::vector<int> markers = header_markers(rewritten);
      EXPECT_TRUE(has(markers, mode.frame));
      EXPECT_FALSE(has(markers, mode.frame == 0xc0 ? 0xc2 : 0xc0));
      if (!mode.progressive) {
        EXPECT_TRUE(has(markers, 0xc4));  // its own Huffman tables, before the scan
        EXPECT_LE(rewritten.size(), exact.size());
      }
      EXPECT_EQ(has(markers, 0xdd), c.exact.restart_rows.has_value());  // DRI: restart intervals kept
      // Our APP0 and comment, byte for byte and in their order.
      EXPECT_EQ(segment(rewritten, 0xe0), segment(exact, 0xe0));
      EXPECT_EQ(segment(rewritten, 0xfe), segment(exact, 0xfe));
      ASSERT_GE(markers.size(), 3u);
      EXPECT_EQ(markers[1], 0xe0);
      EXPECT_EQ(markers[2], 0xfe);
    }
  }
}

TEST(TranscodeJpeg, OptimizedTablesShrinkAPhotoLikeImage) {
  const std::vector<std::byte> exact = encode(host_test::smooth_image(320, 240), {});
  // Strictly smaller, unlike the check above, since this image is large enough for fitted tables
  // to pay off.
  EXPECT_LT(rsimage::transcode_jpeg(exact, {.optimize = true}).size(), exact.size());
}

TEST(TranscodeJpeg, RefusesStreamsTheDecoderCannotRead) {
  std::vector<std::byte> exact = encode(host_test::random_image(40, 40, 1, true), {});
  const std::vector<std::byte> truncated(exact.begin(), exact.begin() + static_cast<long>(exact.size() / 2));
  // 64 equal bytes without an SOI marker, so not even the start looks like a JPEG.
  const std::vector<std::byte> garbage(64, std::byte{0x42});
  // Only the "transcode: " part of the message is given, which leaves the wording of the cause
  // open.
  host_test::expect_refused({
      {"half a stream", [&] { rsimage::transcode_jpeg(truncated, {.optimize = true}); }, "transcode: "},
      {"no JPEG", [&] { rsimage::transcode_jpeg(garbage, {.progressive = true}); }, "transcode: "},
      {"nothing", [&] { rsimage::transcode_jpeg({}, {.optimize = true}); }, "transcode: "},
  });
}

}  // namespace
