// The bit writer through bufferIt, the count cell and the final flush of writeEOI: fields packed most
// significant bit first, 0x00 stuffed after every 0xFF, and the last partial byte padded with zero bits.
#include "fixture.h"

namespace dct_test {
namespace {

struct Field {
  uint32_t code;
  int32_t size;
};

struct WriterCase {
  const char* what;
  std::vector<Field> fields;
  std::vector<size_t> bytes_per_call;  // bytes that each bufferIt call writes
  std::vector<uint8_t> written;        // all of them
  std::vector<uint8_t> flushed;        // what the final flush adds before the marker
};

const WriterCase kWriterCases[] = {
    {"size 0 appends nothing", {{0xFFFF, 0}}, {0}, {}, {}},
    {"code bits above the size are ignored", {{0xFFFF, 4}}, {0}, {}, {0xF0}},
    {"DC 00 then EOB 1010", {{0b00, 2}, {0b1010, 4}}, {0, 0}, {}, {0x28}},
    {"0xFF is stuffed", {{0xFF, 8}}, {2}, {0xFF, 0x00}, {}},
    {"0x00 is written unchanged", {{0x00, 8}}, {1}, {0x00}, {}},
    {"a field across a byte boundary", {{0b1, 1}, {0x123, 12}, {0b101, 3}}, {0, 1, 1}, {0x89, 0x1D}, {}},
    {"7 pending and 17 fill the window", {{0x7F, 7}, {0x1FFFF, 17}}, {0, 6},
     {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, {}},
    {"two 16-bit fields of ones", {{0xFFFF, 16}, {0xFFFF, 16}}, {4, 4},
     {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, {}},
    {"an 18-bit field does not fit next to 7 pending bits", {{0x7F, 7}, {0x3FFFF, 18}}, {0, 3},
     {0xFE, 0x00, 0x00}, {0x00}},
    {"flush of 101", {{0b101, 3}}, {0}, {}, {0xA0}},
    {"flush of 7 ones is never stuffed", {{0x7F, 7}}, {0}, {}, {0xFE}},
};

TEST_F(EncoderTest, BufferItPacksStuffsAndFlushes) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.what);
    encoder.setup(80, 8, 8);
    std::vector<uint8_t> written;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      encoder.buffer_it(c.fields[i].code, c.fields[i].size);
      const std::vector<uint8_t> bytes = encoder.take();
      EXPECT_EQ(bytes.size(), c.bytes_per_call[i]) << "call " << i;
      written.insert(written.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(written, c.written);

    // writeEOI publishes the position before the marker; a flushBuffer after it counts the marker too.
    encoder.write_eoi();
    const int32_t before_marker = encoder.published();
    std::vector<uint8_t> expected_tail = c.flushed;
    expected_tail.insert(expected_tail.end(), {0xFF, 0xD9});
    EXPECT_EQ(encoder.take(), expected_tail);
    EXPECT_EQ(before_marker, static_cast<int32_t>(c.flushed.size()));
  }
}

}  // namespace
}  // namespace dct_test
