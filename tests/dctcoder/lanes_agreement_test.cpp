// The encoder's vectorised kernels against their scalar instantiation: the library built with every kernel
// on scalar lanes (dctcoder_portable) and the library as it ships give the same bits for one run of every
// length up to twice the widest group (16 pixels of the colour conversion, 8 blocks of the transform, both
// with AVX-512) from several first cells, so that every group width and every leftover path is compared,
// on inputs well away from the smooth pictures of the known streams (every byte value, every float
// fraction).
#include "fixture.h"
#include "support/lanes_agreement.h"

namespace dct_test {
namespace {

class LanesAgreementTest : public ::testing::Test {
 protected:
  // Both builds whatever RS_TEST_SCRIPT_VARIANT names; any number of threads, each row of a launch being
  // one run.
  Encoder shipping{shared_context(), rs_test::library_build("dctcoder", "")};
  Encoder portable{shared_context(), rs_test::library_build("dctcoder", "portable")};
};

// Pixels of every byte value, over elements of random bytes: lane 3 of each element, and every element
// outside the run, must keep what it held.
TEST_F(LanesAgreementTest, RootGivesTheScalarBitsForEveryRun) {
  const rs_test::LanesKernel root{
      .kernel = "root",
      .widest = 16,
      .widths = {35, 70},
      .rows = 3,
      .prepare = [](rs::Script& script, uint32_t width, uint64_t seed) {
        rs_test::LanesLaunch launch{.in = rs::Allocation::create_2d(4, width, 3)};
        rs_test::fill_random(launch.in, seed);
        const rs::Allocation yuv = rs::Allocation::create_2d(sizeof(YCbCr), width, 3);
        rs_test::fill_random(yuv, ~seed);
        script.bind("rsAllocationYUV", yuv);
        launch.written = {{"rsAllocationYUV", yuv}};
        return launch;
      }};
  EXPECT_TRUE(rs_test::lanes_agree(shipping.script(), portable.script(), root));
}

// Runs that start at or inside a block, over samples with arbitrary fractions across the whole range and
// beyond it, at three qualities; the coefficients start as random bytes, so that every element a run
// leaves alone is compared too.
TEST_F(LanesAgreementTest, ForwardDctGivesTheScalarBitsForEveryRun) {
  const rs_test::LanesKernel transform{
      .kernel = "forwardDCT",
      .widest = 8 * 8,
      .widths = {200, 256},  // whole blocks, as the host pads them
      .rows = 8,             // rows 1 to 7 of a block row do nothing
      .prepare = [](rs::Script& script, uint32_t width, uint64_t seed) {
        rs_test::LanesLaunch launch{.in = rs::Allocation::create_2d(4, width, 8)};  // only sets the grid
        const rs::Allocation yuv = rs::Allocation::create_2d(sizeof(YCbCr), width, 8);
        rs_test::Random random(seed);
        const auto value = [&] { return static_cast<float>(random.below(1 << 20)) / 3000.0f - 20.0f; };
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < width; ++x) yuv.at<YCbCr>(x, y) = {value(), value(), value(), value()};
        const rs::Allocation q = rs::Allocation::create_2d(sizeof(Coefficients), width * 8, 1);
        rs_test::fill_random(q, ~seed);
        script.bind("rsAllocationYUV", yuv);
        script.bind("rsAllocationQ", q);
        launch.written = {{"rsAllocationQ", q}};
        return launch;
      }};
  for (const int32_t quality : {1, 80, 100}) {
    SCOPED_TRACE(testing::Message() << "quality " << quality);
    for (Encoder* e : {&shipping, &portable}) e->setup(quality, 256, 8);
    EXPECT_TRUE(rs_test::lanes_agree(shipping.script(), portable.script(), transform));
  }
}

}  // namespace
}  // namespace dct_test
