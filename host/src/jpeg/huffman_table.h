// Huffman tables of baseline JPEG: as a DHT segment holds them, the code of each symbol for coding, a
// decoder of codes, and the table that fits given symbol counts best.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace rsimage::detail {

// A table as the segment gives it: BITS, the number of codes of each length 1 to 16 (index 0 unused), and
// HUFFVAL, the symbols in the order of their codes.
struct HuffmanTable {
  std::array<uint8_t, 17> bits{};
  std::vector<uint8_t> values;
};

// Whether the table is one a decoder can take: at most 256 symbols, each once, and codes of every length
// that fit in that length (the canonical codes of Annex C never run past the all-ones code of a length).
bool is_valid(const HuffmanTable& table);

// The code and length of every symbol (length 0: none), assigned in order as Annex C does.
struct HuffmanCodes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
};
HuffmanCodes codes_of(const HuffmanTable& table);

// Symbol counts of one table, as coding an image's scan needs them.
using SymbolCounts = std::array<uint64_t, 256>;

// The table with the shortest codes in all for `counts` (T.81 Annex K.2): a Huffman code over the counted
// symbols and one more of count 1, whose code is dropped at the end so that no code is all one-bits; then
// lengths over 16 bits brought down to 16 as K.2 adjusts them. Of equal counts the higher symbol is merged
// first, which puts the extra symbol deepest. A table with no symbol counted gets one code, for symbol 0.
HuffmanTable optimal_table(const SymbolCounts& counts);

// Decodes codes of a valid table: codes of up to kLookaheadBits bits from one look at the next bits,
// longer ones by their length (F.2.2.3).
class HuffmanDecoder {
 public:
  static constexpr int kLookaheadBits = 9;

  explicit HuffmanDecoder(const HuffmanTable& table);

  // The symbol whose code starts the 16 bits `next` (the first bit the highest), and its code's length
  // in `length`; -1 when no code does.
  int decode(uint32_t next, int& length) const {
    const uint16_t entry = fast_[next >> (16 - kLookaheadBits)];
    if (entry != 0) {
      length = entry >> 8;
      return entry & 0xff;
    }
    return decode_long(next, length);
  }

 private:
  int decode_long(uint32_t next, int& length) const;

  std::array<uint16_t, 1 << kLookaheadBits> fast_{};  // length << 8 | symbol, 0 for a longer code
  std::array<int32_t, 17> max_code_{};                // the largest code of each length, -1 for none
  std::array<int32_t, 17> first_index_{};             // index in values_ of the first code of each length
  std::array<int32_t, 17> min_code_{};
  std::vector<uint8_t> values_;
};

}  // namespace rsimage::detail
