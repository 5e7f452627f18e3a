// The kernels' vector lanes against their scalar instantiation: the library built with every kernel on
// scalar lanes (dctcoder_portable) and the library under test give the same bits for runs of every length
// and starting point, so that every group width and every leftover path is compared, on inputs well away
// from the smooth pictures of the known streams (every float fraction, every byte value).
#include <cstring>

#include "fixture.h"

namespace dct_test {
namespace {

// One thread, so that every launch is the one run it names (more threads would cut a row into shorter runs).
class LanesAgreementTest : public ::testing::Test {
 protected:
  rs::Context single{1};
  Encoder encoder{single, rs_test::library("dctcoder")};
  Encoder scalar{single, rs_test::library("dctcoder_portable")};

  template <typename Element>
  static std::vector<uint8_t> bytes_of(const rs::Allocation& allocation) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < allocation.height(); ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(allocation.row(y));
      bytes.insert(bytes.end(), row, row + allocation.width() * sizeof(Element));
    }
    return bytes;
  }
};

// Runs [first, first + length) of one row, for lengths 0 to 40 (past a group of 16 and its leftovers of 8, 4
// and single pixels) from several starting points.
TEST_F(LanesAgreementTest, RootGivesTheScalarBitsForEveryRun) {
  constexpr uint32_t kWidth = 64;
  rs::Allocation pixels = rs::Allocation::create_2d(4, kWidth, 8);
  rs_test::fill_random(pixels, 7);
  for (Encoder* e : {&encoder, &scalar}) e->bind_stripe(kWidth, 8);
  for (uint32_t first : {0u, 1u, 3u, 16u, 21u}) {
    for (uint32_t length = 0; first + length <= kWidth && length <= 40; ++length) {
      SCOPED_TRACE(testing::Message() << "cells " << first << " to " << first + length);
      for (Encoder* e : {&encoder, &scalar}) {
        rs_test::fill_random(e->yuv(), first * 100 + length);  // lane 3 and the untouched cells too
        rs::LaunchOptions run;
        run.x = rs::Range{first, first + length};
        run.y = rs::Range{first % 8, first % 8 + 1};
        e->script().launch("root", &pixels, nullptr, run);
      }
      ASSERT_EQ(bytes_of<YCbCr>(encoder.yuv()), bytes_of<YCbCr>(scalar.yuv()));
    }
  }
}

// Runs of 0 to 20 blocks (past a group of 8 and its leftovers of 4, 2 and 1), starting at or inside a
// block, over samples with arbitrary fractions across the whole range and beyond it, at three qualities.
TEST_F(LanesAgreementTest, ForwardDctGivesTheScalarBitsForEveryRun) {
  constexpr uint32_t kBlocks = 24, kWidth = 8 * kBlocks;
  rs::Allocation grid = rs::Allocation::create_2d(4, kWidth, 8);
  rs_test::Random random(11);
  for (Encoder* e : {&encoder, &scalar}) e->bind_stripe(kWidth, 8);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto value = [&] { return static_cast<float>(random.below(1 << 20)) / 3000.0f - 20.0f; };
      const YCbCr s{value(), value(), value(), value()};
      encoder.yuv().at<YCbCr>(x, y) = s;
      scalar.yuv().at<YCbCr>(x, y) = s;
    }
  }
  for (int32_t quality : {1, 80, 100}) {
    for (Encoder* e : {&encoder, &scalar}) e->setup(quality, kWidth, 8);
    for (uint32_t first : {0u, 5u, 8u, 24u}) {
      for (uint32_t blocks = 0; first + 8 * blocks <= kWidth && blocks <= 20; ++blocks) {
        SCOPED_TRACE(testing::Message() << "quality " << quality << ", cells " << first << " to "
                                        << first + 8 * blocks);
        for (Encoder* e : {&encoder, &scalar}) {
          rs_test::fill_random(e->coefficients(), blocks);
          rs::LaunchOptions run;
          run.x = rs::Range{first, first + 8 * blocks};
          run.y = rs::Range{0, 1};
          e->script().launch("forwardDCT", &grid, nullptr, run);
        }
        // Lane 3 carries nothing and may differ; lanes 0 to 2 and every untouched element may not.
        const rs::Allocation& ours = encoder.coefficients();
        const rs::Allocation& theirs = scalar.coefficients();
        for (uint32_t e = 0; e < ours.width(); ++e) {
          const Coefficients a = ours.at<Coefficients>(e, 0), b = theirs.at<Coefficients>(e, 0);
          ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr) << "element " << e;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dct_test
