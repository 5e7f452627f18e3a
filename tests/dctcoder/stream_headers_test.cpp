// writeHeaders and writeEOI: the marker segments byte for byte, their sizes and positions, and the end of
// the stream with the count cell 2 short of the marker.
#include "fixture.h"
#include "support/stream_layout.h"

namespace dct_test {
namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  return {bytes.begin() + at, bytes.begin() + at + n};
}

TEST_F(EncoderTest, HeadersWithTheBuiltInComment) {
  encoder.setup(80, 8, 8);
  encoder.write_headers(8, 8);
  const std::vector<uint8_t> h = encoder.take();
  ASSERT_EQ(h.size(), 644u);
  const HeaderLayout at{33};
  EXPECT_EQ(slice(h, 0, 24), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01,
                                                   0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x23}));
  EXPECT_EQ(std::string(h.begin() + 24, h.begin() + 57), "Framewright-SDK TeraTiles Encoder");
  EXPECT_EQ(slice(h, at.dqt(), 5), (std::vector<uint8_t>{0xFF, 0xDB, 0x00, 0x84, 0x00}));
  EXPECT_EQ(h[at.dqt() + 69], 0x01);
  // Zigzag order: offset 5 is natural index 0 (6 at quality 80), offset 7 natural index 8 (base 12 -> 5).
  EXPECT_EQ(h[at.dqt() + 5], 6);
  EXPECT_EQ(h[at.dqt() + 7], 5);
  EXPECT_EQ(slice(h, at.sof0(), 19), (std::vector<uint8_t>{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03,
                                                          0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
  // DHT: the four count records at their offsets, each led by its class and identifier.
  EXPECT_EQ(slice(h, at.dht(), 4), (std::vector<uint8_t>{0xFF, 0xC4, 0x01, 0xA2}));
  EXPECT_EQ(h[at.dht() + 4], 0x00);
  EXPECT_EQ(h[at.dht() + 33], 0x10);
  EXPECT_EQ(h[at.dht() + 212], 0x01);
  EXPECT_EQ(h[at.dht() + 241], 0x11);
  EXPECT_EQ(slice(h, at.dht() + 229, 12), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(slice(h, at.sos(), 14), (std::vector<uint8_t>{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11,
                                                         0x00, 0x3F, 0x00}));
}

// The comment is the text ENCODER_COMMENT points to, without its NUL; every later segment moves with it.
TEST_F(EncoderTest, CommentLengthMovesTheSegments) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{300}}) {
    SCOPED_TRACE(testing::Message() << "comment of " << length << " bytes");
    const std::string text(length, 'c');
    encoder.script().set("ENCODER_COMMENT", text.c_str());
    encoder.setup(80, 8, 8);
    encoder.write_headers(8, 8);
    const std::vector<uint8_t> h = encoder.take();
    const HeaderLayout at{length};
    ASSERT_EQ(h.size(), at.size());
    EXPECT_EQ(slice(h, at.com(), 4), (std::vector<uint8_t>{0xFF, 0xFE, uint8_t((length + 2) >> 8), uint8_t(length + 2)}));
    EXPECT_EQ(std::string(h.begin() + at.com() + 4, h.begin() + at.dqt()), text);
    for (auto [offset, marker] : {std::pair{at.soi(), 0xD8}, {at.app0(), 0xE0}, {at.dqt(), 0xDB}, {at.sof0(), 0xC0},
                                  {at.dht(), 0xC4}, {at.sos(), 0xDA}}) {
      EXPECT_EQ(h[offset], 0xFF);
      EXPECT_EQ(h[offset + 1], marker);
    }
  }
}

// SOF0 carries the height before the width, each cut to its low 16 bits.
TEST_F(EncoderTest, FrameHeaderCarriesLowSixteenBitsOfTheSize) {
  struct SizeCase {
    int32_t width, height;
    std::vector<uint8_t> bytes;  // SOF0 bytes 5 to 8
  };
  for (const SizeCase& c : {SizeCase{640, 480, {0x01, 0xE0, 0x02, 0x80}}, SizeCase{74565, 1, {0x00, 0x01, 0x23, 0x45}},
                            SizeCase{1, 0x12345, {0x23, 0x45, 0x00, 0x01}}, SizeCase{65535, 65535, {0xFF, 0xFF, 0xFF, 0xFF}}}) {
    encoder.setup(80, c.width, c.height);
    encoder.write_headers(c.width, c.height);
    EXPECT_EQ(slice(encoder.take(), HeaderLayout{33}.sof0() + 5, 4), c.bytes) << c.width << " x " << c.height;
  }
}

// writeHeaders appends at the current write position.
TEST_F(EncoderTest, HeadersAppendAfterEarlierBytes) {
  encoder.setup(80, 8, 8);
  encoder.write_headers(8, 8);
  const std::vector<uint8_t> alone = encoder.take();
  encoder.buffer_it(0x12, 8);
  encoder.write_headers(8, 8);
  std::vector<uint8_t> expected{0x12};
  expected.insert(expected.end(), alone.begin(), alone.end());
  EXPECT_EQ(encoder.take(), expected);
}

// With no coded data, writeEOI publishes the header size and leaves the marker after it.
TEST_F(EncoderTest, EndOfImageRightAfterTheHeaders) {
  encoder.setup(80, 8, 8);
  encoder.write_headers(8, 8);
  encoder.write_eoi();
  EXPECT_EQ(encoder.published(), 644);
  const std::vector<uint8_t> stream = encoder.take();
  ASSERT_EQ(stream.size(), 646u);
  EXPECT_EQ(slice(stream, 644, 2), (std::vector<uint8_t>{0xFF, 0xD9}));
}

}  // namespace
}  // namespace dct_test
