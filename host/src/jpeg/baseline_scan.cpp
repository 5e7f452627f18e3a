// Implements baseline_scan.h: the segment walk that refuses any stream not of the encoder's own form, and
// ScanBits, which takes the coded bytes from the spool reader with the stuffed zero after each 0xFF removed.
#include "jpeg/baseline_scan.h"

#include <optional>
#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

constexpr int kSoi = 0xd8, kEoi = 0xd9, kSof0 = 0xc0, kSof1 = 0xc1, kDht = 0xc4, kDri = 0xdd, kSos = 0xda;
constexpr int kRst0 = 0xd0;

[[noreturn]] void refuse(const std::string& why) {
  throw Error("optimize: the stream is not a baseline stream of the encoder's form: " + why);
}

// Reads a segment's body as big-endian fields.
struct Fields {
  const std::vector<std::byte>& bytes;
  size_t at = 4;  // after marker and length

  int byte() {
    if (at >= bytes.size()) refuse("a segment ends before its fields do");
    return std::to_integer<int>(bytes[at++]);
  }
  int word() {
    // The high byte is read in a statement of its own because C++ leaves the order of the operands
    // of | open: 0x01 then 0x2c must give 300.
    const int high = byte();
    return high << 8 | byte();
  }
  bool done() const { return at == bytes.size(); }
};

bool is_frame_marker(int marker) {
  // The range 0xc0 to 0xcf also holds DHT and two codes that are no frame headers, 0xc8 and 0xcc.
  return marker >= 0xc0 && marker <= 0xcf && marker != kDht && marker != 0xc8 && marker != 0xcc;
}

void read_tables(Fields f, BaselineScan& scan, std::array<std::array<bool, 4>, 2>& defined) {
  // One DHT segment may define several tables, and a later one replaces an earlier one of the same
  // class and number.
  while (!f.done()) {
    const int kind = f.byte();
    const int table_class = kind >> 4, number = kind & 15;
    if (table_class > 1 || number > 3) refuse("a Huffman table of class " + std::to_string(table_class) +
                                               ", number " + std::to_string(number));
    HuffmanTable table;
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
      table.bits[length] = static_cast<uint8_t>(f.byte());
      count += table.bits[length];
    }
    for (int n = 0; n < count; ++n) table.values.push_back(static_cast<uint8_t>(f.byte()));
    // Checked before the table is stored, because HuffmanDecoder and each_code() index by its
    // counts and codes without bounds checks. This also refuses more than 256 symbols, where the
    // counts alone could ask for 4080.
    if (!is_valid(table)) refuse("a Huffman table whose codes do not fit their lengths");
    scan.tables[table_class][number] = std::move(table);
    defined[table_class][number] = true;
  }
}

}  // namespace

BaselineScan read_baseline_scan(SpoolReader& in) {
  if (in.get() != 0xff || in.get() != kSoi) refuse("it does not start with SOI");
  BaselineScan scan;
  // Also tells whether a frame header was seen: one that was accepted leaves at least one id here.
  std::vector<int> frame_ids;
  std::array<std::array<bool, 4>, 2> defined{};
  for (;;) {
    if (in.get() != 0xff) refuse("bytes outside a segment before the scan");
    const int marker = in.get();
    if (marker < 0) refuse("it ends before the scan");
    // These codes have no length field, so the two bytes read next would be taken for one.
    if (marker == kSoi || marker == kEoi || (marker >= kRst0 && marker <= kRst0 + 7) || marker == 0x01 ||
        marker == 0xff || marker == 0x00)
      refuse("a marker without a segment before the scan");
    const int high = in.get(), low = in.get();
    if (high < 0 || low < 0) refuse("it ends inside a segment");
    // The length counts its own two bytes but not the marker: 17 means a body of 15 bytes and 19
    // bytes kept in all.
    const size_t length = static_cast<size_t>(high << 8 | low);
    if (length < 2) refuse("a segment shorter than its length field");
    JpegSegment segment{marker, {std::byte{0xff}, std::byte(marker), std::byte(high), std::byte(low)}};
    segment.bytes.reserve(length + 2);
    for (size_t n = 2; n < length; ++n) {
      const int b = in.get();
      if (b < 0) refuse("it ends inside a segment");
      segment.bytes.push_back(std::byte(b));
    }
    Fields f{segment.bytes};
    if (marker == kSof0 || marker == kSof1) {
      if (!frame_ids.empty()) refuse("two frame headers");
      if (f.byte() != 8) refuse("samples of more than 8 bits");
      scan.height = static_cast<uint32_t>(f.word());
      scan.width = static_cast<uint32_t>(f.word());
      if (scan.width == 0 || scan.height == 0) refuse("a frame without a size");
      const int count = f.byte();
      if (count < 1 || count > 4) refuse(std::to_string(count) + " components");
      for (int c = 0; c < count; ++c) {
        frame_ids.push_back(f.byte());
        // Horizontal and vertical sampling factors of 1 each, so that a unit has exactly one block
        // of every component, as units() and walk_scan() count them.
        if (f.byte() != 0x11) refuse("components at less than full resolution");
        f.byte();  // the quantisation table, which the rewrite leaves as it is
      }
      if (!f.done()) refuse("a frame header longer than its components");
    } else if (is_frame_marker(marker)) {
      refuse("a frame that is not baseline");
    } else if (marker == kDht) {
      read_tables(f, scan, defined);
    } else if (marker == kDri) {
      scan.restart_interval = static_cast<uint32_t>(f.word());
      if (!f.done()) refuse("a restart interval segment of the wrong length");
    } else if (marker == kSos) {
      if (frame_ids.empty()) refuse("a scan before the frame header");
      const size_t count = static_cast<size_t>(f.byte());
      if (count != frame_ids.size()) refuse("a scan that does not hold every component");
      for (size_t c = 0; c < count; ++c) {
        if (f.byte() != frame_ids[c]) refuse("a scan whose components are not in the frame's order");
        const int selectors = f.byte();
        const BaselineScan::Component component{selectors >> 4, selectors & 15};
        // A selector is four bits and can be as high as 15, so the range tests must come before it
        // is used as an index.
        if (component.dc_table > 3 || component.ac_table > 3 || !defined[0][component.dc_table] ||
            !defined[1][component.ac_table])
          refuse("a scan that names a Huffman table that is not defined");
        scan.components.push_back(component);
      }
      // First and last coefficient, then the approximation bits: 0, 63, 0 is a whole block coded
      // in one pass.
      if (f.byte() != 0 || f.byte() != 63 || f.byte() != 0) refuse("a scan that is not sequential");
      if (!f.done()) refuse("a scan header longer than its components");
    }
    // Only now may the segment be moved away, since f refers to its bytes.
    scan.segments.push_back(std::move(segment));
    if (marker == kSos) break;
  }
  scan.data_offset = in.position();
  return scan;
}

void scan_damaged(const std::string& why) { throw Error("optimize: the scan's coded data is damaged: " + why); }

int ScanBits::marker() {
  fill();
  // If fill() did not stop, it holds at least 57 bits, so data is left over. Up to 7 bits may
  // remain as padding of the last byte; their values are not checked.
  if (!stopped_ || count_ >= 8) scan_damaged("more data than its blocks before a marker");
  bits_ = 0;
  count_ = 0;
  // Lets fill() go on after the marker, with the next interval starting on a fresh byte.
  stopped_ = false;
  if (in_.get() != 0xff) scan_damaged("the data ends without a marker");
  // Is negative if the stream ends right after the 0xFF; walk_scan() compares the result with the
  // marker it expects and so refuses that too.
  return in_.get();
}

// Takes whole bytes while there is room for them, from the reader's bytes at hand, and stops before a
// marker (0xFF and a byte other than 0) or at the end.
void ScanBits::fill() {
  // At 56 bits or fewer a whole byte still fits, so a fill that does not stop leaves 57 to 64
  // bits, more than the 16 that peek16() or take() can need.
  while (count_ <= 56 && !stopped_) {
    if (in_.available() < 2) in_.more(2);
    const size_t have = in_.available();
    const auto* const start = reinterpret_cast<const uint8_t*>(in_.data());
    if (have < 2) {
      // Fewer than two bytes after asking for more is the end of the stream. A lone 0xFF has no
      // byte after it to show that it is data, so it stays unread; another last byte is taken.
      if (have == 0 || start[0] == 0xff) {
        stopped_ = true;
        break;
      }
      // Puts the byte right below the bits held: with 12 held it is shifted by 44 and fills bits
      // 51 to 44.
      bits_ |= uint64_t{start[0]} << (56 - count_);
      count_ += 8;
      in_.advance(1);
      continue;
    }
    const uint8_t* p = start;
    const uint8_t* const last = start + have - 1;  // a 0xFF needs the byte after it at hand
    while (count_ <= 56 && p < last) {
      const uint8_t b = *p;
      if (b == 0xff) {
        if (p[1] != 0) {
          // p stays on the 0xFF, so advance() below leaves the marker in the reader for marker()
          // to take.
          stopped_ = true;
          break;
        }
        p += 2;  // and the stuffed zero byte
      } else {
        ++p;
      }
      bits_ |= uint64_t{b} << (56 - count_);
      count_ += 8;
    }
    // After a stuffed pair at the very end p is one past last, which is still no more than the
    // bytes at hand.
    in_.advance(static_cast<size_t>(p - start));
  }
}

}  // namespace rsimage::detail
