// A baseline JPEG stream of the encoder's own form read back from a spool: its segments up to the scan,
// and its entropy-coded data walked symbol by symbol, one block after another, without keeping any
// coefficient. The form is one sequential scan of Huffman-coded 8-bit blocks over every component of the
// frame at full resolution (interleaved when there are several), with or without restart intervals, and
// any other segments (APPn, COM, DQT) before it; anything else is refused with an rsimage::Error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jpeg/huffman_table.h"
#include "jpeg/stream_spool.h"

namespace rsimage::detail {

// A segment as it stands in the stream: marker, length and body.
struct JpegSegment {
  int marker = 0;  // its second byte (0xdb for DQT, ...)
  std::vector<std::byte> bytes;
};

struct BaselineScan {
  std::vector<JpegSegment> segments;  // every segment after SOI, up to and including SOS, in order
  uint32_t width = 0, height = 0;
  struct Component {
    int dc_table = 0, ac_table = 0;
  };
  std::vector<Component> components;  // in the scan's order, which its blocks follow
  uint32_t restart_interval = 0;      // units (MCUs) between restart markers; 0 for none
  // The tables the DHT segments define, by class (0 DC, 1 AC) and number.
  std::array<std::array<HuffmanTable, 4>, 2> tables;
  uint64_t data_offset = 0;  // where the entropy-coded data starts

  // Units of the scan: one block of every component for each 8 x 8 pixels.
  uint64_t units() const { return uint64_t{(width + 7) / 8} * ((height + 7) / 8); }
};

// Reads the stream's segments from its start (SOI) through SOS and checks its form.
BaselineScan read_baseline_scan(SpoolReader& in);

// Throws the rsimage::Error of damaged coded data, saying `why`.
[[noreturn]] void scan_damaged(const std::string& why);

// The coded bits of the data: bytes with their stuffed zero bytes taken out, up to the next marker.
class ScanBits {
 public:
  explicit ScanBits(SpoolReader& in) : in_(in) {}

  // The next 16 bits, the first as the highest; zero bits past the data.
  uint32_t peek16() {
    if (count_ < 16) fill();
    return static_cast<uint32_t>(bits_ >> 48);
  }
  void skip(int n) {
    if (n > count_) scan_damaged("a code runs past the data");
    bits_ <<= n;
    count_ -= n;
  }
  // The next `n` bits (0 to 16) as a number.
  uint32_t take(int n) {
    if (n == 0) return 0;
    if (count_ < n) fill();
    if (count_ < n) scan_damaged("extra bits run past the data");
    const auto value = static_cast<uint32_t>(bits_ >> (64 - n));
    bits_ <<= n;
    count_ -= n;
    return value;
  }
  // The marker that ends the data, after at most the padding of the last byte: its second byte.
  int marker();

 private:
  void fill();

  SpoolReader& in_;
  uint64_t bits_ = 0;  // the next bits from the highest down
  int count_ = 0;
  bool stopped_ = false;  // at a marker or the end: no more bits until marker() reads it
};

// Walks the entropy-coded data from `in`, positioned at the scan's data, through the end-of-image marker,
// and tells `visitor` of every block's symbols in the data's order:
//   dc(component, category, bits)         the DC difference's size category (0 to 11) and its extra bits;
//   ac(component, zeros, category, bits)  an AC coefficient after `zeros` zeros (0 to 62), its category (1
//                                         to 10) and extra bits;
//   end_of_block(component)               the block's remaining coefficients are zero (an EOB code);
//   restart(n)                            marker RST(n % 8) between two intervals; the next unit starts afresh.
// Zeros are told as the run before the next nonzero coefficient whatever ZRL codes the stream spent on
// them, and a block whose last coefficients are zero ends with end_of_block even where the stream coded
// them as ZRLs: what a visitor codes again is the shortest form of the same coefficients. `at` hears the
// reader's position now and then, for progress.
template <typename Visitor>
void walk_scan(const BaselineScan& scan, SpoolReader& in, Visitor& visitor, const std::function<void(uint64_t)>& at = {}) {
  ScanBits bits(in);
  std::vector<HuffmanDecoder> dc, ac;  // of each component, in scan order
  for (const BaselineScan::Component& c : scan.components) {
    dc.emplace_back(scan.tables[0][static_cast<size_t>(c.dc_table)]);
    ac.emplace_back(scan.tables[1][static_cast<size_t>(c.ac_table)]);
  }
  const auto decode = [&bits](const HuffmanDecoder& table) {
    int length = 0;
    const int symbol = table.decode(bits.peek16(), length);
    if (symbol < 0) scan_damaged("a code that is not in its table");
    bits.skip(length);
    return symbol;
  };
  const auto block = [&](int c) {
    const int category = decode(dc[static_cast<size_t>(c)]);
    if (category > 11) scan_damaged("a DC difference of size " + std::to_string(category));
    visitor.dc(c, category, bits.take(category));
    const HuffmanDecoder& table = ac[static_cast<size_t>(c)];
    int position = 1, zeros = 0;
    while (position < 64) {
      const int symbol = decode(table);
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run == 0) break;  // EOB
        if (run != 15) scan_damaged("an AC code with a run and no coefficient");
        position += 16;  // ZRL
        zeros += 16;
        if (position > 64) scan_damaged("zeros past the end of a block");
        continue;
      }
      if (size > 10) scan_damaged("an AC coefficient of size " + std::to_string(size));
      position += run;
      zeros += run;
      if (position > 63) scan_damaged("a coefficient past the end of a block");
      visitor.ac(c, zeros, size, bits.take(size));
      zeros = 0;
      ++position;
    }
    if (position < 64 || zeros > 0) visitor.end_of_block(c);
  };

  const uint64_t units = scan.units();
  const uint32_t interval = scan.restart_interval;
  const int components = static_cast<int>(scan.components.size());
  uint32_t restarts = 0;
  for (uint64_t unit = 0, in_interval = 0; unit < units; ++unit, ++in_interval) {
    if (in_interval == interval && interval != 0) {
      if (bits.marker() != 0xd0 + static_cast<int>(restarts % 8)) scan_damaged("a restart marker missing or out of turn");
      visitor.restart(restarts++);
      in_interval = 0;
    }
    for (int c = 0; c < components; ++c) block(c);
    if (at && unit % 8192 == 8191) at(in.position());
  }
  if (bits.marker() != 0xd9) scan_damaged("no end-of-image marker after the last block");
  if (at) at(in.position());
}

}  // namespace rsimage::detail
