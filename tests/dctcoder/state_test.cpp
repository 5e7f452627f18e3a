// The encoder's variables, its call sequence around the write buffer and the count cell, and the release
// of its handles.
#include <climits>
#include <cstring>

#include "fixture.h"

namespace dct_test {
namespace {

constexpr const char kBuiltInComment[] = "Framewright-SDK TeraTiles Encoder";

TEST_F(EncoderTest, LoadsWithItsDefaults) {
  rs::Script& script = encoder.script();
  EXPECT_EQ(script.get<int32_t>("quality"), 80);
  EXPECT_EQ(script.get<int32_t>("imageWidth"), 0);
  EXPECT_EQ(script.get<int32_t>("imageHeight"), 0);
  EXPECT_EQ(script.variable_size("ENCODER_COMMENT"), sizeof(void*));
  EXPECT_STREQ(script.get<const char*>("ENCODER_COMMENT"), kBuiltInComment);
  EXPECT_FALSE(script.bound("rsAllocationYUV"));
  EXPECT_FALSE(script.bound("rsAllocationQ"));
}

// setup stores its arguments as given; only the tables use a clamped quality. Width comes before height
// in the argument record, though the export list names imageHeight first.
TEST_F(EncoderTest, SetupStoresItsArgumentsUnclamped) {
  for (int32_t quality : {0, 500, -7, INT_MAX, 80}) {
    encoder.setup(quality, 640, 480);
    EXPECT_EQ(encoder.script().get<int32_t>("quality"), quality);
    EXPECT_EQ(encoder.script().get<int32_t>("imageWidth"), 640);
    EXPECT_EQ(encoder.script().get<int32_t>("imageHeight"), 480);
  }
}

TEST_F(EncoderTest, FlushBufferPublishesTheWritePositionAndRestartsIt) {
  encoder.setup(80, 16, 16);
  encoder.write_headers(16, 16);
  encoder.flush_buffer();
  EXPECT_EQ(encoder.published(), 644);
  encoder.flush_buffer();
  EXPECT_EQ(encoder.published(), 0);

  // After a restart the next byte lands at index 0 again.
  encoder.buffer_it(0xFF, 8);
  EXPECT_EQ(encoder.take(), (std::vector<uint8_t>{0xFF, 0x00}));
}

// initHuf restarts the write position: what was written since the last flush is lost.
TEST_F(EncoderTest, InitHufDiscardsUnpublishedBytes) {
  encoder.setup(80, 16, 16);
  encoder.write_headers(16, 16);
  encoder.init_huf();
  encoder.flush_buffer();
  EXPECT_EQ(encoder.published(), 0);
}

// Pending bits survive flushBuffer and become the first bits of the next bytes.
TEST_F(EncoderTest, PendingBitsCarryAcrossFlushBuffer) {
  encoder.setup(80, 16, 16);
  encoder.buffer_it(0b101, 3);
  EXPECT_EQ(encoder.take(), std::vector<uint8_t>{});
  encoder.buffer_it(0b11111, 5);
  EXPECT_EQ(encoder.take(), std::vector<uint8_t>{0xBF});
}

// setup empties the accumulator: bits left pending by an earlier stream do not reach the next one.
TEST_F(EncoderTest, SetupStartsWithAnEmptyAccumulator) {
  encoder.setup(80, 16, 16);
  encoder.buffer_it(0b111, 3);
  encoder.setup(80, 16, 16);
  encoder.write_eoi();
  EXPECT_EQ(encoder.published(), 0);
  EXPECT_EQ(encoder.take(), (std::vector<uint8_t>{0xFF, 0xD9}));
}

// .rs.dtor releases the four handles, so unloading leaves every allocation with only the host's hold.
TEST(EncoderLifetime, UnloadReleasesEveryBoundAllocation) {
  Encoder encoder(shared_context(), rs_test::library("dctcoder"));
  rs::Allocation count = rs::Allocation::create_1d(4, 1);
  rs::Allocation buffer = rs::Allocation::create_1d(1, 64);
  encoder.script().bind("rsAllocationInfoStore", count);
  encoder.script().bind("rsAllocationWriteBuffer", buffer);
  encoder.bind_stripe(8, 8);
  const rs::Allocation yuv = encoder.yuv();
  const rs::Allocation q = encoder.coefficients();
  EXPECT_EQ(count.references(), 2u);
  EXPECT_NO_THROW(encoder.script().unload());
  EXPECT_EQ(count.references(), 1u);
  EXPECT_EQ(buffer.references(), 1u);
  EXPECT_EQ(yuv.references(), 2u);  // this copy and the Encoder's own
  EXPECT_EQ(q.references(), 2u);
}

}  // namespace
}  // namespace dct_test
