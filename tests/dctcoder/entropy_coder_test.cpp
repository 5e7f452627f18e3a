// huffmanEncode and the code tables of initHuf, observed in the coded bits: every code word must be the
// one that a decoder builds from the DHT segment, and the blocks must follow the baseline coding rules.
#include <algorithm>

#include "fixture.h"
#include "support/stream_layout.h"

namespace dct_test {
namespace {

class EntropyCoderTest : public CodeTableTest {
 protected:
  // The bits of a block whose DC difference is `diff` and whose AC coefficients are all zero.
  std::string flat_block(bool luma, int32_t diff) const {
    const std::string dc = code(luma ? kDcLuma : kDcChroma, category(diff)) + (diff ? field(diff) : "");
    return dc + code(luma ? kAcLuma : kAcChroma, 0x00);
  }
  std::string flat_chroma() const { return flat_block(false, 0) + flat_block(false, 0); }

  // Codes and checks: the bits are `expected` and then at most 7 zero bits of padding.
  void expect_coded(uint32_t row_length, uint32_t row_count, const std::string& expected) {
    const std::string coded = code_blocks(row_length, row_count);
    ASSERT_GE(coded.size(), expected.size());
    EXPECT_EQ(coded.substr(0, expected.size()), expected);
    const std::string padding = coded.substr(expected.size());
    EXPECT_LT(padding.size(), 8u);
    EXPECT_EQ(padding.find('1'), std::string::npos) << "padding " << padding;
  }
};

// The code words that the DHT segment gives a decoder are those of T.81 Tables K.3 to K.6.
TEST_F(EntropyCoderTest, DhtCarriesTheTypicalTables) {
  struct Spot {
    Table table;
    int symbol;
    const char* word;
  };
  for (const Spot& s : {Spot{kDcLuma, 0, "00"}, Spot{kDcLuma, 5, "110"}, Spot{kDcLuma, 11, "111111110"},
                        Spot{kDcChroma, 0, "00"}, Spot{kDcChroma, 5, "11110"}, Spot{kDcChroma, 11, "11111111110"},
                        Spot{kAcLuma, 0x00, "1010"}, Spot{kAcLuma, 0x01, "00"}, Spot{kAcLuma, 0xF0, "11111111001"},
                        Spot{kAcChroma, 0x00, "00"}, Spot{kAcChroma, 0xF0, "1111111010"}})
    EXPECT_EQ(code(s.table, s.symbol), s.word) << "table " << s.table << ", symbol " << s.symbol;
  for (Table t : {kAcLuma, kAcChroma}) {
    EXPECT_EQ(codes[t].size(), 162u);
    EXPECT_EQ(codes[t].count(0x0B), 0u);  // category 11 has no AC code
    size_t longest = 0;
    for (const auto& [symbol, word] : codes[t]) {
      longest = std::max(longest, word.size());
      EXPECT_NE(word, std::string(word.size(), '1'));
    }
    EXPECT_EQ(longest, 16u);
  }
}

// Every DC category, in both tables: Y and Cb of twelve units step through differences of categories 0 to
// 11 (alternating in sign), and the coder uses exactly the decoder's code and value bits for each.
TEST_F(EntropyCoderTest, EveryDcCategoryCodesAsTheDecoderExpects) {
  encoder.bind_stripe(8 * 12, 8);
  std::string expected;
  int32_t dc = 0;
  for (int c = 0; c < 12; ++c) {
    const int32_t diff = c == 0 ? 0 : (c % 2 ? 1 : -1) * (1 << (c - 1));
    dc += diff;
    coefficient(64 * c, 0) = {dc, dc, 0, 0};
    expected += flat_block(true, diff) + flat_block(false, diff) + flat_block(false, 0);
  }
  expect_coded(64 * 12, 1, expected);
}

// Every AC symbol of both tables: unit i carries, in Y and in Cb, a run of zeros and one value of the
// symbol's category (its largest, negated for odd units), then zeros up to the end of block.
TEST_F(EntropyCoderTest, EveryAcSymbolCodesAsTheDecoderExpects) {
  std::vector<int> symbols;
  for (const auto& [symbol, word] : codes[kAcLuma])
    if (symbol != 0x00 && symbol != 0xF0) symbols.push_back(symbol);
  encoder.bind_stripe(8 * static_cast<uint32_t>(symbols.size()), 8);
  std::string expected;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const int run = symbols[i] >> 4, s = symbols[i] & 15;
    const int32_t value = ((1 << s) - 1) * (i % 2 ? -1 : 1);
    const uint32_t natural = kZigzag[1 + run];
    coefficient(64 * i + natural, 0) = {value, value, 0, 0};
    const bool eob = 1 + run < 63;
    expected += code(kDcLuma, 0) + code(kAcLuma, symbols[i]) + field(value) + (eob ? code(kAcLuma, 0) : "");
    expected += code(kDcChroma, 0) + code(kAcChroma, symbols[i]) + field(value) + (eob ? code(kAcChroma, 0) : "");
    expected += flat_block(false, 0);
  }
  expect_coded(64 * static_cast<uint32_t>(symbols.size()), 1, expected);
}

// Runs of zeros: ZRL only before a non-zero coefficient, one EOB for trailing zeros, none after position 63.
TEST_F(EntropyCoderTest, ZeroRunsFollowTheBaselineRules) {
  const std::string zrl = code(kAcLuma, 0xF0), eob = code(kAcLuma, 0x00), dc0 = code(kDcLuma, 0);
  const std::string one = code(kAcLuma, 0x01) + "1";
  std::map<int, int32_t> first43;
  std::string ones43;
  for (int k = 1; k <= 43; ++k) {
    first43[k] = 1;
    ones43 += one;
  }
  struct Case {
    const char* what;
    std::map<int, int32_t> zigzag;  // zigzag position -> value of the Y block; DC at position 0
    std::string y_bits;
  };
  const Case cases[] = {
      {"all zero", {}, dc0 + eob},
      {"DC -1", {{0, -1}}, code(kDcLuma, 1) + "0" + eob},
      {"AC -3 and -2", {{1, -3}, {2, -2}}, dc0 + code(kAcLuma, 0x02) + "00" + code(kAcLuma, 0x02) + "01" + eob},
      {"only position 63", {{63, 1}}, dc0 + zrl + zrl + zrl + code(kAcLuma, 0xE1) + "1"},
      {"16 zeros", {{17, 1}}, dc0 + zrl + one + eob},
      {"15 zeros", {{16, 1}}, dc0 + code(kAcLuma, 0xF1) + "1" + eob},
      {"last twenty zero", first43, dc0 + ones43 + eob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    encoder.setup(80, 8, 8);
    encoder.bind_stripe(8, 8);
    for (const auto& [k, value] : c.zigzag) coefficient(kZigzag[k], 0).y = value;
    expect_coded(64, 1, c.y_bits + flat_chroma());
  }
}

// Units go row by row, left to right; a partial last block is coded in full; the DC predictors carry from
// unit to unit and from call to call, and a call that codes nothing leaves them alone. Lane 3 is ignored.
TEST_F(EntropyCoderTest, UnitsAndPredictorsFollowTheArguments) {
  encoder.bind_stripe(24, 16);  // 3 blocks wide, 2 block rows
  rs_test::Random random(3);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t e = 0; e < 192; ++e) coefficient(e, r) = {0, 0, 0, static_cast<int32_t>(random.next())};
  auto dc = [](uint32_t r, uint32_t c) { return int32_t(10 * (r * 3 + c + 1)); };
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 3; ++c) coefficient(64 * c, r) = {dc(r, c), -dc(r, c), 0, 7};
  auto unit = [&](int32_t diff) { return flat_block(true, diff) + flat_block(false, -diff) + flat_block(false, 0); };

  struct Call {
    uint32_t row_length, row_count;
  };
  struct Case {
    std::vector<Call> calls;
    std::vector<int32_t> dc_diffs;
  };
  const Case cases[] = {
      {{{64, 1}}, {10}},
      {{{65, 1}}, {10, 10}},
      {{{128, 1}}, {10, 10}},
      {{{192, 2}}, {10, 10, 10, 10, 10, 10}},
      {{{64, 2}}, {10, 30}},
      {{{0, 2}, {64, 0}}, {}},
      {{{64, 1}, {0, 1}, {64, 0}, {64, 1}}, {10, 0}},
      {{{128, 1}, {64, 1}}, {10, 10, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first call " << c.calls[0].row_length << " x " << c.calls[0].row_count);
    encoder.setup(80, 8, 8);
    std::string expected;
    for (int32_t diff : c.dc_diffs) expected += unit(diff);
    for (size_t i = 0; i + 1 < c.calls.size(); ++i) encoder.huffman_encode(c.calls[i].row_length, c.calls[i].row_count);
    expect_coded(c.calls.back().row_length, c.calls.back().row_count, expected);
  }
}

}  // namespace
}  // namespace dct_test
