// Implements huffman_table.h: the codes of a table as JPEG assigns them in order, the decoder, and the
// table fitted to symbol counts by the procedure of T.81 Annex K.2, limited to codes of 16 bits.
#include "jpeg/huffman_table.h"

#include <algorithm>

namespace rsimage::detail {

namespace {

constexpr int kMaxLength = 16;

// Calls `code(symbol, code, length)` for every symbol of the table in code order; false as soon as the
// codes of a length run past its all-ones code.
template <typename Visit>
bool each_code(const HuffmanTable& table, Visit code) {
  uint32_t next = 0;
  size_t k = 0;
  for (int length = 1; length <= kMaxLength; ++length) {
    for (int n = 0; n < table.bits[length]; ++n, ++next, ++k) code(table.values[k], next, length);
    if (next > (1u << length)) return false;
    next <<= 1;
  }
  return true;
}

}  // namespace

bool is_valid(const HuffmanTable& table) {
  size_t total = 0;
  for (int length = 1; length <= kMaxLength; ++length) total += table.bits[length];
  if (total == 0 || total > 256 || total != table.values.size()) return false;
  std::array<bool, 256> seen{};
  for (uint8_t value : table.values) {
    if (seen[value]) return false;
    seen[value] = true;
  }
  return each_code(table, [](uint8_t, uint32_t, int) {});
}

HuffmanCodes codes_of(const HuffmanTable& table) {
  HuffmanCodes codes;
  each_code(table, [&](uint8_t symbol, uint32_t code, int length) {
    codes.code[symbol] = static_cast<uint16_t>(code);
    codes.length[symbol] = static_cast<uint8_t>(length);
  });
  return codes;
}

HuffmanTable optimal_table(const SymbolCounts& counts) {
  constexpr int kReserved = 256;  // the extra symbol whose code is dropped
  constexpr int kSymbols = 257;
  HuffmanTable table;
  if (std::all_of(counts.begin(), counts.end(), [](uint64_t count) { return count == 0; })) {
    table.bits[1] = 1;
    table.values = {0};
    return table;
  }

  // Figure K.1: merge the two least frequent groups until one is left; every symbol of both gets one bit
  // longer. `chain` links the symbols of a group.
  std::array<uint64_t, kSymbols> frequency{};
  std::copy(counts.begin(), counts.end(), frequency.begin());
  frequency[kReserved] = 1;
  std::array<int, kSymbols> size{};
  std::array<int, kSymbols> chain;
  chain.fill(-1);
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int i = 0; i < kSymbols; ++i)
      if (frequency[i] != 0 && (v1 < 0 || frequency[i] <= frequency[v1])) v1 = i;
    for (int i = 0; i < kSymbols; ++i)
      if (frequency[i] != 0 && i != v1 && (v2 < 0 || frequency[i] <= frequency[v2])) v2 = i;
    if (v2 < 0) break;
    frequency[v1] += frequency[v2];
    frequency[v2] = 0;
    for (int s = v1;; s = chain[s]) {
      ++size[s];
      if (chain[s] < 0) {
        chain[s] = v2;
        break;
      }
    }
    for (int s = v2; s >= 0; s = chain[s]) ++size[s];
  }

  // Figure K.2: the number of codes of each length; a code can be as long as there are symbols.
  std::array<int, kSymbols + 1> length_count{};
  int longest = 0;
  for (int i = 0; i < kSymbols; ++i)
    if (size[i] > 0) {
      ++length_count[size[i]];
      longest = std::max(longest, size[i]);
    }
  // Figure K.3: lengths over 16 brought down, two codes at a time: the pair's prefix takes one of them and
  // a shorter code is split to make room for the other; then the reserved symbol's code, one of the
  // longest, is dropped.
  for (int i = longest; i > kMaxLength; --i)
    while (length_count[i] > 0) {
      int j = i - 2;
      while (j > 0 && length_count[j] == 0) --j;
      length_count[i] -= 2;
      length_count[i - 1] += 1;
      length_count[j + 1] += 2;
      length_count[j] -= 1;
    }
  int last = std::min(longest, kMaxLength);
  while (length_count[last] == 0) --last;
  --length_count[last];
  for (int length = 1; length <= kMaxLength; ++length) table.bits[length] = static_cast<uint8_t>(length_count[length]);

  // Figure K.4: the symbols in order of their first code lengths, and by value among equal lengths.
  for (int length = 1; length <= longest; ++length)
    for (int symbol = 0; symbol < kReserved; ++symbol)
      if (size[symbol] == length) table.values.push_back(static_cast<uint8_t>(symbol));
  return table;
}

HuffmanDecoder::HuffmanDecoder(const HuffmanTable& table) : values_(table.values) {
  max_code_.fill(-1);
  int32_t index = 0;
  int32_t code = 0;
  for (int length = 1; length <= kMaxLength; ++length) {
    first_index_[length] = index;
    min_code_[length] = code;
    const int count = table.bits[length];
    for (int n = 0; n < count; ++n, ++index, ++code)
      if (length <= kLookaheadBits) {
        const uint32_t first = static_cast<uint32_t>(code) << (kLookaheadBits - length);
        const uint16_t entry = static_cast<uint16_t>(length << 8 | values_[static_cast<size_t>(index)]);
        std::fill_n(fast_.begin() + first, size_t{1} << (kLookaheadBits - length), entry);
      }
    if (count > 0) max_code_[length] = code - 1;
    code <<= 1;
  }
}

int HuffmanDecoder::decode_long(uint32_t next, int& length) const {
  for (int l = kLookaheadBits + 1; l <= kMaxLength; ++l) {
    const int32_t code = static_cast<int32_t>(next >> (kMaxLength - l));
    if (code <= max_code_[l]) {
      if (code < min_code_[l]) return -1;
      length = l;
      return values_[static_cast<size_t>(first_index_[l] + code - min_code_[l])];
    }
  }
  return -1;
}

}  // namespace rsimage::detail
