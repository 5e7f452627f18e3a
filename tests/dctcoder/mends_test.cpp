// Where the encoder's plain algorithm would misbehave, it behaves safely: out-of-range coefficients and
// DC differences are clamped to the largest codable value, a negative bufferIt size appends nothing, and
// no size makes a shift undefined (the sanitizer configuration runs these with UBSan).
#include <climits>

#include "fixture.h"
#include "support/stream_layout.h"

namespace dct_test {
namespace {

TEST_F(EncoderTest, NegativeSizesAppendNothing) {
  encoder.setup(80, 8, 8);
  encoder.buffer_it(0b101, 3);
  for (int32_t size : {-1, -8, -25, INT_MIN}) encoder.buffer_it(0xFFFFFFFF, size);
  EXPECT_EQ(encoder.take(), std::vector<uint8_t>{});
  encoder.write_eoi();
  EXPECT_EQ(encoder.take(), (std::vector<uint8_t>{0xA0, 0xFF, 0xD9}));
}

// Fields of 32 bits and more are masked without an undefined shift; they do not fit the window, so their
// places come out as zero bits, after the pending bits.
TEST_F(EncoderTest, FieldsWiderThanTheWindowGiveZeroBits) {
  struct Wide {
    int32_t size;
    size_t bytes;    // written by bufferIt after 3 pending one-bits: 0xE0, then zeros
    int32_t last;    // bytes that the final flush adds
  };
  for (const Wide& c : {Wide{29, 4, 0}, Wide{32, 4, 1}, Wide{37, 5, 0}, Wide{64, 8, 1}, Wide{253, 32, 0}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    encoder.setup(80, 8, 8);
    encoder.buffer_it(0b111, 3);
    encoder.buffer_it(0xFFFFFFFF, c.size);
    std::vector<uint8_t> expected(c.bytes, 0x00);
    expected[0] = 0xE0;
    EXPECT_EQ(encoder.take(), expected);
    encoder.write_eoi();
    EXPECT_EQ(encoder.published(), c.last);
  }
}

using ClampTest = CodeTableTest;

// A DC difference beyond 2047 codes as 2047 (category 11); the predictor then holds what a decoder
// reconstructs, so the next block's difference brings the decoder back to the true value.
TEST_F(ClampTest, DcDifferencesBeyondTheRangeAreClamped) {
  struct DcCase {
    int32_t dc1, dc2;      // DC of the Y blocks of two units
    int32_t diff1, diff2;  // the differences coded
  };
  const DcCase cases[] = {
      {3000, 3000, 2047, 953},
      {-3000, -3000, -2047, -953},
      {INT_MAX, INT_MAX, 2047, 2047},
      {INT_MIN, 0, -2047, 2047},
      {2047, -2047, 2047, -2047},
  };
  for (const DcCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "DC " << c.dc1 << ", " << c.dc2);
    encoder.setup(80, 8, 8);
    encoder.bind_stripe(16, 8);
    coefficient(0, 0).y = c.dc1;
    coefficient(64, 0).y = c.dc2;
    auto unit = [&](int32_t diff) {
      return code(kDcLuma, category(diff)) + field(diff) + code(kAcLuma, 0) + code(kDcChroma, 0) +
             code(kAcChroma, 0) + code(kDcChroma, 0) + code(kAcChroma, 0);
    };
    const std::string expected = unit(c.diff1) + unit(c.diff2);
    EXPECT_EQ(code_blocks(128, 1).substr(0, expected.size()), expected);
  }
}

// An AC coefficient beyond 1023 codes as 1023 (category 10, the largest that has codes).
TEST_F(ClampTest, AcCoefficientsBeyondTheRangeAreClamped) {
  // 65536 and INT_MIN have no set bit in their low 16: a mask of non-zero values that narrowed them by
  // truncation would skip them.
  for (int32_t value : {1024, 5000, 65536, INT_MAX, -1024, -5000, -65536, INT_MIN}) {
    SCOPED_TRACE(testing::Message() << "AC " << value);
    encoder.setup(80, 8, 8);
    encoder.bind_stripe(8, 8);
    coefficient(1, 0).y = value;
    const std::string field = value > 0 ? std::string(10, '1') : std::string(10, '0');  // 1023 or -1023
    const std::string expected = code(kDcLuma, 0) + code(kAcLuma, 0x0A) + field + code(kAcLuma, 0x00);
    EXPECT_EQ(code_blocks(64, 1).substr(0, expected.size()), expected);
  }
}

}  // namespace
}  // namespace dct_test
