// The fixture of the encoder's tests: a fresh instance of the library per test, loaded into one context
// shared by the whole test program, and small helpers to fill and read its allocations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/encoder_host.h"
#include "support/stream_layout.h"
#include "support/test_support.h"

namespace dct_test {

inline rs::Context& shared_context() {
  static rs::Context context;
  return context;
}

class EncoderTest : public ::testing::Test {
 protected:
  // libdctcoder.so, or its build on scalar lanes when RS_TEST_SCRIPT_VARIANT is "portable".
  Encoder encoder{shared_context(), rs_test::library("dctcoder")};

  Coefficients& coefficient(uint32_t x, uint32_t y) { return encoder.coefficients().at<Coefficients>(x, y); }
  YCbCr& sample(uint32_t x, uint32_t y) { return encoder.yuv().at<YCbCr>(x, y); }

  // Codes the blocks now in rsAllocationQ and ends the stream; returns the bits written since the write
  // position was last 0 (each stuffed byte removed), up to the zero padding of the last byte.
  std::string code_blocks(uint32_t row_length, uint32_t row_count) {
    encoder.huffman_encode(row_length, row_count);
    encoder.write_eoi();
    const std::vector<uint8_t> bytes = encoder.written(static_cast<size_t>(encoder.published()));
    return coded_bits(bytes);
  }
};

// The four Huffman tables as a decoder reads them from the DHT segment, for tests that check coded bits.
enum Table { kDcLuma = 0, kAcLuma = 1, kDcChroma = 2, kAcChroma = 3 };

class CodeTableTest : public EncoderTest {
 protected:
  void SetUp() override {
    encoder.setup(80, 8, 8);
    encoder.write_headers(8, 8);
    codes = huffman_codes_at(encoder.take(), HeaderLayout{33}.dht());
  }
  const std::string& code(Table table, int symbol) const { return codes[table].at(symbol); }

  std::array<std::map<int, std::string>, 4> codes;
};

// A string of '0' and '1' from a code word of `length` bits.
inline std::string bits(uint32_t code, int length) {
  std::string s;
  for (int b = length - 1; b >= 0; --b) s += (code >> b) & 1 ? '1' : '0';
  return s;
}

// Category of a coefficient or DC difference within the codable range: the number of significant bits
// of its magnitude.
inline int category(int32_t v) {
  int s = 0;
  for (uint32_t magnitude = v < 0 ? -v : v; magnitude; magnitude >>= 1) ++s;
  return s;
}

// The value bits after a code: v when positive, the low bits of v - 1 when negative.
inline std::string field(int32_t v) { return bits(static_cast<uint32_t>(v < 0 ? v - 1 : v), category(v)); }

}  // namespace dct_test
