// Where the segments of the encoder's headers lie, and the quantisers read back out of its DQT segment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dct_test {

// Offsets of the segments from the first header byte, for a comment of `comment` bytes.
struct HeaderLayout {
  size_t comment;
  size_t soi() const { return 0; }
  size_t app0() const { return 2; }
  size_t com() const { return 20; }
  size_t dqt() const { return 24 + comment; }
  size_t sof0() const { return 158 + comment; }
  size_t dht() const { return 177 + comment; }
  size_t sos() const { return 597 + comment; }
  size_t size() const { return 611 + comment; }
};

// Natural index of zigzag position k (T.81 Figure A.6).
constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The luminance (0) and chrominance (1) quantisers of the DQT segment at `dqt`, in natural order.
inline std::array<std::array<int, 64>, 2> quantisers_at(const std::vector<uint8_t>& stream, size_t dqt) {
  std::array<std::array<int, 64>, 2> tables{};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) tables[t][kZigzag[k]] = stream.at(dqt + 5 + t * 65 + k);
  return tables;
}

// The code words of the four Huffman tables of the DHT segment at `dht`, as a decoder builds them
// (T.81 Annex C): symbol -> code word as a string of '0' and '1'. Order: DC luminance, AC luminance,
// DC chrominance, AC chrominance.
inline std::array<std::map<int, std::string>, 4> huffman_codes_at(const std::vector<uint8_t>& stream, size_t dht) {
  std::array<std::map<int, std::string>, 4> tables;
  size_t at = dht + 4;
  for (auto& table : tables) {
    const size_t counts = at + 1;
    size_t symbol = counts + 16;
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1) {
      for (int i = 0; i < stream.at(counts + length - 1); ++i, ++code) {
        std::string word;
        for (int b = length - 1; b >= 0; --b) word += (code >> b) & 1 ? '1' : '0';
        table[stream.at(symbol++)] = word;
      }
    }
    at = symbol;
  }
  return tables;
}

}  // namespace dct_test
