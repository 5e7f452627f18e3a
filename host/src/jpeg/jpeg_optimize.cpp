// Implements optimize_huffman_tables() of jpeg_optimize.h: a symbol counter and a recoder walk the scan in
// turn, and a bit writer stuffs and hands on the coded bytes.
#include "jpeg/jpeg_optimize.h"

#include <array>
#include <vector>

#include "jpeg/baseline_scan.h"
#include "jpeg/huffman_table.h"

namespace rsimage::detail {

namespace {

constexpr int kDht = 0xc4;
constexpr int kZrl = 0xf0, kEob = 0x00;

// The AC symbol of a coefficient after `zeros` zeros (fewer than 16), and its size category.
int ac_symbol(int zeros, int category) { return (zeros << 4) | category; }

// Counts the symbols that every table codes.
class SymbolCounter {
 public:
  explicit SymbolCounter(const BaselineScan& scan) : scan_(scan) {}

  void dc(int c, int category, uint32_t) { ++dc_counts(c)[static_cast<size_t>(category)]; }
  void ac(int c, int zeros, int category, uint32_t) {
    SymbolCounts& counts = ac_counts(c);
    counts[kZrl] += static_cast<uint64_t>(zeros >> 4);
    ++counts[static_cast<size_t>(ac_symbol(zeros & 15, category))];
  }
  void end_of_block(int c) { ++ac_counts(c)[kEob]; }
  void restart(uint32_t) {}

  // Of table class 0 (DC) or 1 (AC), by number.
  std::array<std::array<SymbolCounts, 4>, 2> counts{};

 private:
  SymbolCounts& dc_counts(int c) { return counts[0][static_cast<size_t>(scan_.components[static_cast<size_t>(c)].dc_table)]; }
  SymbolCounts& ac_counts(int c) { return counts[1][static_cast<size_t>(scan_.components[static_cast<size_t>(c)].ac_table)]; }

  const BaselineScan& scan_;
};

// Coded bits into a sink: bytes with a zero byte stuffed after every 0xFF, handed on in large pieces.
class BitWriter {
 public:
  explicit BitWriter(ByteSink& sink) : sink_(sink), buffer_(kPieceBytes + kSlackBytes) {}

  // The low `length` bits of `value`, up to 32 of them, highest first.
  void put(uint32_t value, int length) {
    bits_ = bits_ << length | value;
    count_ += length;
    while (count_ >= 8) {
      count_ -= 8;
      const auto byte = static_cast<uint8_t>(bits_ >> count_);
      buffer_[used_++] = std::byte{byte};
      if (byte == 0xff) buffer_[used_++] = std::byte{0};
    }
    if (used_ >= kPieceBytes) flush();
  }
  // Ends the coded bits with one-bits to a whole byte, and writes the marker 0xFF `code`.
  void marker(int code) {
    if (count_ > 0) put((1u << (8 - count_)) - 1, 8 - count_);
    buffer_[used_++] = std::byte{0xff};
    buffer_[used_++] = static_cast<std::byte>(code);
    if (used_ >= kPieceBytes) flush();
  }
  void flush() {
    sink_.write(std::span(buffer_).first(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kPieceBytes = size_t{64} << 10;
  // What one put() or marker() can add past a piece: 39 bits are 4 bytes, each perhaps stuffed.
  static constexpr size_t kSlackBytes = 16;

  ByteSink& sink_;
  std::vector<std::byte> buffer_;
  size_t used_ = 0;
  uint64_t bits_ = 0;  // the low count_ bits are pending, fewer than 8 between calls
  int count_ = 0;
};

// Codes the same symbols again with the fitted tables.
class Recoder {
 public:
  Recoder(const BaselineScan& scan, const std::array<std::array<HuffmanTable, 4>, 2>& tables, BitWriter& out)
      : out_(out) {
    for (const BaselineScan::Component& c : scan.components) {
      dc_.push_back(codes_of(tables[0][static_cast<size_t>(c.dc_table)]));
      ac_.push_back(codes_of(tables[1][static_cast<size_t>(c.ac_table)]));
    }
  }

  void dc(int c, int category, uint32_t bits) { symbol(dc_[static_cast<size_t>(c)], category, bits, category); }
  void ac(int c, int zeros, int category, uint32_t bits) {
    const HuffmanCodes& codes = ac_[static_cast<size_t>(c)];
    for (; zeros >= 16; zeros -= 16) symbol(codes, kZrl, 0, 0);
    symbol(codes, ac_symbol(zeros, category), bits, category);
  }
  void end_of_block(int c) { symbol(ac_[static_cast<size_t>(c)], kEob, 0, 0); }
  void restart(uint32_t n) { out_.marker(0xd0 + static_cast<int>(n % 8)); }

 private:
  // A symbol's code and the `extra` bits after it: at most 16 + 11 bits in one go.
  void symbol(const HuffmanCodes& codes, int s, uint32_t bits, int extra) {
    const auto at = static_cast<size_t>(s);
    out_.put(uint32_t{codes.code[at]} << extra | bits, codes.length[at] + extra);
  }

  BitWriter& out_;
  std::vector<HuffmanCodes> dc_, ac_;  // of each component, in scan order
};

// One DHT segment with every table the scan uses.
std::vector<std::byte> table_segment(const BaselineScan& scan, const std::array<std::array<HuffmanTable, 4>, 2>& tables) {
  std::array<std::array<bool, 4>, 2> used{};
  for (const BaselineScan::Component& c : scan.components) {
    used[0][static_cast<size_t>(c.dc_table)] = true;
    used[1][static_cast<size_t>(c.ac_table)] = true;
  }
  std::vector<std::byte> segment = {std::byte{0xff}, std::byte{kDht}, std::byte{0}, std::byte{0}};
  for (size_t table_class = 0; table_class < 2; ++table_class)
    for (size_t number = 0; number < 4; ++number) {
      if (!used[table_class][number]) continue;
      const HuffmanTable& table = tables[table_class][number];
      segment.push_back(static_cast<std::byte>(table_class << 4 | number));
      for (int length = 1; length <= 16; ++length) segment.push_back(std::byte{table.bits[static_cast<size_t>(length)]});
      for (uint8_t value : table.values) segment.push_back(std::byte{value});
    }
  // At most 8 tables of 17 + 256 bytes: the length fits its 16 bits.
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<std::byte>(length >> 8);
  segment[3] = static_cast<std::byte>(length & 0xff);
  return segment;
}

}  // namespace

void optimize_huffman_tables(StreamSpool& stream, ByteSink& sink, const Progress& progress) {
  SpoolReader header(stream, 0);
  const BaselineScan scan = read_baseline_scan(header);
  const uint64_t data_bytes = stream.size() - scan.data_offset;
  const auto reading = [&](uint64_t before) -> std::function<void(uint64_t)> {
    if (!progress) return {};
    return [&progress, &scan, before, data_bytes](uint64_t at) {
      progress(before + (at - scan.data_offset), 2 * data_bytes);
    };
  };

  SymbolCounter counter(scan);
  {
    SpoolReader data(stream, scan.data_offset);
    walk_scan(scan, data, counter, reading(0));
  }
  std::array<std::array<HuffmanTable, 4>, 2> tables;
  for (size_t table_class = 0; table_class < 2; ++table_class)
    for (size_t number = 0; number < 4; ++number) tables[table_class][number] = optimal_table(counter.counts[table_class][number]);

  static constexpr std::byte kSoi[] = {std::byte{0xff}, std::byte{0xd8}};
  sink.write(kSoi);
  bool tables_written = false;
  for (const JpegSegment& segment : scan.segments) {
    if (segment.marker != kDht) {
      sink.write(segment.bytes);
    } else if (!tables_written) {
      sink.write(table_segment(scan, tables));
      tables_written = true;
    }
  }
  BitWriter out(sink);
  Recoder recoder(scan, tables, out);
  SpoolReader data(stream, scan.data_offset);
  walk_scan(scan, data, recoder, reading(data_bytes));
  out.marker(0xd9);
  out.flush();
}

}  // namespace rsimage::detail
