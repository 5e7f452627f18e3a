// Kernel forwardDCT: level shift, AAN transform and quantisation of whole 8 x 8 blocks, done by each
// block's top-left cell.
#include <cmath>
#include <functional>
#include <map>

#include "fixture.h"
#include "support/stream_layout.h"

namespace dct_test {
namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;

class ForwardDctTest : public EncoderTest {
 protected:
  // A stripe of `width` x `rows` samples and a pixel allocation of the same size that sets the grid.
  void stripe(uint32_t width, uint32_t rows) {
    encoder.bind_stripe(width, rows);
    grid = rs::Allocation::create_2d(4, width, rows);
    for (uint32_t y = 0; y < rows / 8; ++y)
      for (uint32_t x = 0; x < width * 8; ++x) coefficient(x, y) = {kSentinel, kSentinel, kSentinel, kSentinel};
  }
  void fill(const std::function<YCbCr(uint32_t x, uint32_t y)>& value) {
    for (uint32_t y = 0; y < encoder.yuv().height(); ++y)
      for (uint32_t x = 0; x < encoder.yuv().width(); ++x) sample(x, y) = value(x, y);
  }
  void launch(const rs::LaunchOptions& options = {}) { encoder.script().launch("forwardDCT", &grid, nullptr, options); }

  rs::Allocation grid;
};

struct UniformCase {
  int32_t quality;
  float value;  // the same in all three lanes
  int32_t dc_y, dc_chroma;
};

// A uniform block has no AC energy; its DC is 8 (value - 128) / quantiser, rounded half away from zero.
TEST_F(ForwardDctTest, UniformBlocksHaveOnlyTheirDcCoefficient) {
  const UniformCase cases[] = {
      {50, 129, 1, 0},   {50, 127, -1, 0},   {50, 200, 36, 34},
      {50, 128, 0, 0},   {100, 0, -1024, -1024}, {100, 255, 1016, 1016},
  };
  for (const UniformCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", samples " << c.value);
    encoder.setup(c.quality, 8, 8);
    stripe(8, 8);
    fill([&](uint32_t, uint32_t) { return YCbCr{c.value, c.value, c.value, 0}; });
    launch();
    EXPECT_EQ(coefficient(0, 0).y, c.dc_y);
    EXPECT_EQ(coefficient(0, 0).cb, c.dc_chroma);
    EXPECT_EQ(coefficient(0, 0).cr, c.dc_chroma);
    for (uint32_t n = 1; n < 64; ++n) {
      EXPECT_EQ(coefficient(n, 0).y, 0) << n;
      EXPECT_EQ(coefficient(n, 0).cb, 0) << n;
      EXPECT_EQ(coefficient(n, 0).cr, 0) << n;
    }
  }
}

// A ramp to the right puts its energy in the horizontal frequencies (natural index u), a ramp downwards in
// the vertical ones (index 8 v).
TEST_F(ForwardDctTest, CoefficientsAreInNaturalOrder) {
  struct Ramp {
    bool horizontal;
    std::map<uint32_t, int32_t> nonzero;
  };
  for (const Ramp& ramp : {Ramp{true, {{0, 14}, {1, -13}, {3, -1}}}, Ramp{false, {{0, 14}, {8, -12}, {24, -1}}}}) {
    encoder.setup(50, 8, 8);
    stripe(8, 8);
    fill([&](uint32_t i, uint32_t j) { return YCbCr{128.0f + 8.0f * (ramp.horizontal ? i : j), 128, 128, 0}; });
    launch();
    for (uint32_t n = 0; n < 64; ++n) {
      const auto it = ramp.nonzero.find(n);
      EXPECT_EQ(coefficient(n, 0).y, it == ramp.nonzero.end() ? 0 : it->second) << "index " << n;
      EXPECT_EQ(coefficient(n, 0).cb, 0);
    }
  }
}

// Only cells whose x and y are both multiples of 8 write, and each writes its own 64 elements.
TEST_F(ForwardDctTest, OnlyTopLeftCellsWriteTheirBlock) {
  encoder.setup(100, 8, 8);
  struct Cell {
    uint32_t x, y;
    int block_row, block_column;  // the block it writes, or -1
  };
  for (const Cell& cell : {Cell{3, 0, -1, -1}, Cell{0, 4, -1, -1}, Cell{8, 12, -1, -1}, Cell{0, 0, 0, 0},
                           Cell{8, 16, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << "cell " << cell.x << ", " << cell.y);
    stripe(16, 24);
    fill([](uint32_t x, uint32_t y) { return YCbCr{float((x * 37 + y * 11) % 256), float(x * 5), float(y * 9), 0}; });
    rs::LaunchOptions one;
    one.x = rs::Range{cell.x, cell.x + 1};
    one.y = rs::Range{cell.y, cell.y + 1};
    launch(one);
    for (uint32_t row = 0; row < 3; ++row) {
      for (uint32_t e = 0; e < 128; ++e) {
        const bool written = int(row) == cell.block_row && int(e / 64) == cell.block_column;
        EXPECT_EQ(coefficient(e, row).y != kSentinel, written) << "row " << row << ", element " << e;
      }
    }
  }
}

// Before any initMatrix the divisors are 0 and every coefficient comes out 0.
TEST_F(ForwardDctTest, WithoutTablesEveryCoefficientIsZero) {
  stripe(16, 8);
  fill([](uint32_t x, uint32_t y) { return YCbCr{float(x * 16), float(y * 30), 7, 0}; });
  launch();
  for (uint32_t e = 0; e < 128; ++e) {
    EXPECT_EQ(coefficient(e, 0).y, 0);
    EXPECT_EQ(coefficient(e, 0).cb, 0);
    EXPECT_EQ(coefficient(e, 0).cr, 0);
  }
}

// The AAN transform with its divisors computes the textbook 8 x 8 DCT divided by the quantiser: away from
// a rounding boundary, every coefficient is the reference rounded half away from zero.
TEST_F(ForwardDctTest, MatchesTheTextbookTransform) {
  for (int32_t quality : {100, 50}) {
    SCOPED_TRACE(testing::Message() << "quality " << quality);
    encoder.setup(quality, 8, 8);
    encoder.write_headers(8, 8);
    const auto quantisers = quantisers_at(encoder.take(), HeaderLayout{33}.dqt());
    stripe(32, 16);
    rs_test::Random random(quality);
    // Multiples of 1/16, so that the level shift in single precision is exact.
    fill([&](uint32_t, uint32_t) {
      return YCbCr{random.below(4096) / 16.0f, random.below(4096) / 16.0f, random.below(4096) / 16.0f, 0};
    });
    launch();
    int compared = 0;
    for (uint32_t by = 0; by < 2; ++by) {
      for (uint32_t bx = 0; bx < 4; ++bx) {
        for (int lane = 0; lane < 3; ++lane) {
          for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
              long double sum = 0;
              for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                  const YCbCr s = sample(bx * 8 + i, by * 8 + j);
                  const float f = (lane == 0 ? s.y : lane == 1 ? s.cb : s.cr) - 128.0f;
                  sum += f * std::cos((2 * i + 1) * u * M_PIl / 16) * std::cos((2 * j + 1) * v * M_PIl / 16);
                }
              }
              const long double cu = u ? 1 : 1 / std::sqrt(2.0L), cv = v ? 1 : 1 / std::sqrt(2.0L);
              const long double reference = sum * cu * cv / 4 / quantisers[lane == 0 ? 0 : 1][v * 8 + u];
              const long double fraction = std::fabs(reference - std::trunc(reference));
              if (std::fabs(fraction - 0.5L) < 1e-4L) continue;
              const Coefficients c = coefficient(bx * 64 + v * 8 + u, by);
              const int32_t ours = lane == 0 ? c.y : lane == 1 ? c.cb : c.cr;
              EXPECT_EQ(ours, static_cast<int32_t>(std::lround(reference))) << "u " << u << ", v " << v;
              ++compared;
            }
          }
        }
      }
    }
    EXPECT_GT(compared, 1400);  // few coefficients fall on a rounding boundary
  }
}

}  // namespace
}  // namespace dct_test
