// initMatrix as the DQT segment shows it: the quantisers scaled from a quality, clamped to 1..255.
#include <algorithm>
#include <climits>

#include "fixture.h"
#include "support/stream_layout.h"

namespace dct_test {
namespace {

class QuantisationTest : public EncoderTest {
 protected:
  // The quantisers that writeHeaders announces after setup at `quality`.
  std::array<std::array<int, 64>, 2> quantisers(int32_t quality) {
    encoder.setup(quality, 8, 8);
    return announced();
  }
  std::array<std::array<int, 64>, 2> announced() {
    encoder.write_headers(8, 8);
    const std::vector<uint8_t> headers = encoder.take();
    return quantisers_at(headers, HeaderLayout{33}.dqt());
  }
};

bool all_equal(const std::array<int, 64>& table, int value) {
  return std::all_of(table.begin(), table.end(), [value](int q) { return q == value; });
}

TEST_F(QuantisationTest, QualityFiftyGivesTheBaseTables) {
  const auto q = quantisers(50);
  EXPECT_EQ(q[0][0], 16);
  EXPECT_EQ(q[0][1], 11);
  EXPECT_EQ(q[0][8], 12);
  EXPECT_EQ(q[0][63], 99);
  EXPECT_EQ(q[1][0], 17);
  EXPECT_EQ(q[1][1], 18);
  EXPECT_EQ(q[1][3], 47);
  EXPECT_EQ(q[1][63], 99);
}

TEST_F(QuantisationTest, ExtremeQualitiesClampToOneAndTwoFiftyFive) {
  for (int32_t quality : {100, 101, 500, INT_MAX}) {
    const auto q = quantisers(quality);
    EXPECT_TRUE(all_equal(q[0], 1) && all_equal(q[1], 1)) << "quality " << quality;
  }
  for (int32_t quality : {1, 0, -1, INT_MIN}) {
    const auto q = quantisers(quality);
    EXPECT_TRUE(all_equal(q[0], 255) && all_equal(q[1], 255)) << "quality " << quality;
  }
}

TEST_F(QuantisationTest, ScaleFollowsTheQuality) {
  // Quality 2 (scale 2500): only luminance entry 2 (base 10) stays below the clamp.
  auto q = quantisers(2);
  EXPECT_EQ(q[0][2], 250);
  q[0][2] = 255;
  EXPECT_TRUE(all_equal(q[0], 255) && all_equal(q[1], 255));

  // Quality 49 uses 5000 / 49 = 102, quality 50 uses 100: base 40 gives 41 and 40.
  EXPECT_EQ(quantisers(49)[0][5], 41);
  EXPECT_EQ(quantisers(50)[0][5], 40);

  // Quality 99 (scale 2): 2 where the base is 75 or more, else 1.
  q = quantisers(99);
  EXPECT_EQ(q[0][0], 1);    // base 16
  EXPECT_EQ(q[0][38], 2);   // base 103
  EXPECT_EQ(q[1][4], 2);    // base 99
  EXPECT_EQ(q[1][2], 1);    // base 24

  q = quantisers(80);
  EXPECT_EQ(std::vector<int>(q[0].begin(), q[0].begin() + 8), (std::vector<int>{6, 4, 4, 6, 10, 16, 20, 24}));
  EXPECT_EQ(std::vector<int>(q[1].begin(), q[1].begin() + 8), (std::vector<int>{7, 7, 10, 19, 40, 40, 40, 40}));
  EXPECT_EQ(q[1][63], 40);
}

// initMatrix rebuilds the tables on its own, without touching the stored quality; writeHeaders announces
// whatever was built last.
TEST_F(QuantisationTest, InitMatrixRebuildsTheTables) {
  encoder.setup(80, 8, 8);
  encoder.init_matrix(50);
  EXPECT_EQ(encoder.script().get<int32_t>("quality"), 80);
  EXPECT_EQ(announced()[0][1], 11);
}

}  // namespace
}  // namespace dct_test
