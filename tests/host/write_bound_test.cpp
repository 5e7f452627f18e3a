// DctCoder's worst-case write bound against the longest output the library can really produce: units of
// coefficients built so that every field is as long as the code tables allow and as many bytes as
// possible come out 0xFF (and so are stuffed), coded into a write buffer exactly as large as the class
// demands for them, with guard bytes behind it. The bytes are checked against the stream written out here
// from the code words of the headers' DHT segment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"
#include "support/stream_layout.h"

namespace {

using rs::Allocation;
using rsimage::DctCoder;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 4096;

// The largest DC difference and AC coefficient that have codes; positive, so that their value bits are
// all ones.
constexpr int32_t kDcStep = 2047;
constexpr int32_t kAc = 1023;

// Host memory of `room` bytes lent to the library as its write buffer, followed by guard bytes that no
// write may reach.
struct GuardedBuffer {
  std::vector<uint8_t> memory;
  Allocation buffer;

  explicit GuardedBuffer(uint64_t room) : memory(static_cast<size_t>(room) + kGuardBytes, kGuard) {
    buffer = Allocation::adopt_2d(memory.data(), 1, static_cast<uint32_t>(room), 1, static_cast<uint32_t>(room));
  }
  size_t guard_bytes_overwritten() const {
    size_t changed = 0;
    for (size_t i = buffer.size_bytes(); i < memory.size(); ++i) changed += memory[i] != kGuard;
    return changed;
  }
};

struct WorstCaseEncoder {
  rs::Context context{1};
  DctCoder coder{context};
  Allocation count = Allocation::create_1d(4, 1);
  Allocation q;
  uint32_t units;

  // `units` coding units in one row of rsAllocationQ: unit m has DC (m + 1) x 2047 in all three
  // components, so that every DC difference is 2047, and 1023 in every AC position.
  explicit WorstCaseEncoder(uint32_t units) : q(Allocation::create_2d(16, 64 * units, 1)), units(units) {
    for (uint32_t m = 0; m < units; ++m)
      for (uint32_t i = 0; i < 64; ++i) {
        const int32_t v = i == 0 ? static_cast<int32_t>(m + 1) * kDcStep : kAc;
        const int32_t element[4] = {v, v, v, 0};
        std::memcpy(q.data() + (size_t{m} * 64 + i) * 16, element, sizeof element);
      }
    coder.bind_rsAllocationInfoStore(count);
    coder.bind_rsAllocationQ(q);
  }

  uint64_t header_bytes() const { return DctCoder::kHeaderBytesWithoutComment + coder.get_ENCODER_COMMENT().size(); }

  void start(const GuardedBuffer& target) {
    coder.bind_rsAllocationWriteBuffer(target.buffer);
    coder.invoke_setup(90, 8 * units, 8);
    coder.invoke_writeHeaders(8 * units, 8);
  }
  void code() { coder.invoke_huffmanEncode(64 * units, 1); }
};

// The expected bytes of the scan and the end of the image: every unit's three blocks as DC category 11
// with eleven one-bits, then 63 times AC symbol 0/10 with ten one-bits (no end-of-block code: the last
// coefficient is not zero); 0x00 stuffed after every 0xFF, the last byte padded with zero bits, then the
// marker.
std::vector<uint8_t> expected_scan(const std::array<std::map<int, std::string>, 4>& codes, uint32_t units) {
  std::string bits;
  for (uint32_t m = 0; m < units; ++m)
    for (int component = 0; component < 3; ++component) {
      const bool luma = component == 0;
      bits += codes[luma ? 0 : 2].at(11) + std::string(11, '1');
      for (int k = 1; k < 64; ++k) bits += codes[luma ? 1 : 3].at(0x0A) + std::string(10, '1');
    }
  std::vector<uint8_t> bytes;
  size_t at = 0;
  for (; at + 8 <= bits.size(); at += 8) {
    const uint8_t byte = static_cast<uint8_t>(std::stoi(bits.substr(at, 8), nullptr, 2));
    bytes.push_back(byte);
    if (byte == 0xFF) bytes.push_back(0x00);
  }
  if (at < bits.size()) {
    std::string last = bits.substr(at);
    last.resize(8, '0');
    bytes.push_back(static_cast<uint8_t>(std::stoi(last, nullptr, 2)));
  }
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

// A buffer of exactly the headers, the bound of the units and the end-of-image reserve takes the whole
// stream and nothing lands behind it. The stream uses well over half of the bound, so a bound that
// counted no stuffing (or half the bits) would let the library write past the buffer.
TEST(DctCoderWriteBound, WorstCaseUnitsStayInsideTheBufferTheClassDemands) {
  for (const uint32_t units : {1u, 2u, 5u, 16u}) {
    WorstCaseEncoder e(units);
    const uint64_t room = e.header_bytes() + DctCoder::max_coded_bytes(units) + 3;
    GuardedBuffer target(room);
    e.start(target);
    e.code();
    e.coder.invoke_writeEOI();
    e.coder.invoke_flushBuffer();
    ASSERT_EQ(target.guard_bytes_overwritten(), 0u) << units << " units: the library wrote past the buffer";
    const uint32_t written = e.coder.published_count();
    ASSERT_LE(written, room) << units << " units";

    const std::vector<uint8_t> stream(target.memory.begin(), target.memory.begin() + written);
    const size_t comment = e.coder.get_ENCODER_COMMENT().size();
    const auto codes = dct_test::huffman_codes_at(stream, dct_test::HeaderLayout{comment}.dht());
    const std::vector<uint8_t> expected = expected_scan(codes, units);
    ASSERT_EQ(written, e.header_bytes() + expected.size()) << units << " units";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + e.header_bytes())) << units << " units";
    EXPECT_GT(2 * (expected.size() - 3), DctCoder::max_coded_bytes(units) + 3) << units << " units";
  }
}

// One byte less than headers, units and reserve: the units are accepted, the end of the image is not,
// since it may append 3 bytes (the last partial byte and the marker). After a flush it fits.
TEST(DctCoderWriteBound, EndOfImageNeedsItsThreeBytes) {
  const uint32_t units = 3;
  WorstCaseEncoder e(units);
  GuardedBuffer target(e.header_bytes() + DctCoder::max_coded_bytes(units) + 2);
  e.start(target);
  e.code();
  host_test::expect_refused({{"writeEOI without its reserve", [&] { e.coder.invoke_writeEOI(); }, "call flushBuffer"}});
  e.coder.invoke_flushBuffer();
  e.coder.invoke_writeEOI();
  e.coder.invoke_flushBuffer();
  EXPECT_EQ(target.guard_bytes_overwritten(), 0u);
}

// The 3 bytes that writeEOI may append count against the buffer until the next flush: a field written
// after it is refused where the reserve leaves no room for it.
TEST(DctCoderWriteBound, EndOfImageReserveCountsUntilTheNextFlush) {
  WorstCaseEncoder e(1);
  GuardedBuffer target(e.header_bytes() + 3 + 3);
  e.start(target);
  e.coder.invoke_writeEOI();
  host_test::expect_refused(
      {{"16 bits after the end of the image", [&] { e.coder.invoke_bufferIt(0xFFFF, 16); }, "call flushBuffer"}});
  e.coder.invoke_flushBuffer();
  e.coder.invoke_bufferIt(0xFFFF, 16);
  e.coder.invoke_flushBuffer();
  EXPECT_EQ(target.guard_bytes_overwritten(), 0u);
}

}  // namespace
