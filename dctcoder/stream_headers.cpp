// writeHeaders and writeEOI: the marker segments before the entropy-coded data (SOI, APP0, COM, DQT, SOF0,
// DHT, SOS; 611 bytes plus the comment) and the end of the stream. Segments are written as whole bytes,
// never through the bit writer and never stuffed.
#include "dctcoder/bit_writer.h"
#include "dctcoder/zigzag.h"
#include "frame/exports.h"

// The syntax of each segment is that of T.81 B.2: frame header B.2.2, scan header B.2.3, quantisation and
// Huffman tables B.2.4.1 and B.2.4.2, comment B.2.4.5, and APP0, an application segment (B.2.4.6) that
// carries the JFIF header.

// Copies a finished segment to the write buffer at byteCount.
static void appendSegment(const uint8_t* bytes, uint32_t size) {
  __builtin_memcpy(rsAllocationBase(rsAllocationWriteBuffer) + static_cast<uint32_t>(byteCount), bytes, size);
  byteCount += static_cast<int32_t>(size);
}

static void writeStartAndApp0() {
  // SOI, then JFIF 1.00 without density units (aspect ratio 1:1) and without thumbnail.
  static const uint8_t head[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                   0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  appendSegment(head, sizeof head);
}

static void writeComment(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  const uint32_t field = length + 2;
  const uint8_t head[4] = {0xFF, 0xFE, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)};
  appendSegment(head, sizeof head);
  appendSegment(reinterpret_cast<const uint8_t*>(text), length);
}

// Both tables in one segment, each entry's low 8 bits in zigzag order.
static void writeQuantisationTables() {
  uint8_t dqt[134];
  __builtin_memset(dqt, 0, sizeof dqt);
  dqt[0] = 0xFF;
  dqt[1] = 0xDB;
  dqt[2] = 0x00;
  dqt[3] = 0x84;
  dqt[4] = 0x00;
  dqt[69] = 0x01;
  for (int k = 0; k < 64; ++k) {
    dqt[5 + k] = static_cast<uint8_t>(quantumLuminance[jpegNaturalOrder[k]]);
    dqt[70 + k] = static_cast<uint8_t>(quantumChrominance[jpegNaturalOrder[k]]);
  }
  appendSegment(dqt, sizeof dqt);
}

// Baseline frame of three components at full resolution: Y with table 0, Cb and Cr with table 1. The
// height (number of lines) comes before the width, each cut to its low 16 bits.
static void writeFrameHeader(uint32_t width, uint32_t height) {
  const uint8_t sof[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8),
                           static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width), 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01,
                           0x03, 0x11, 0x01};
  appendSegment(sof, sizeof sof);
}

// All four Huffman tables in one segment: DC luminance, AC luminance, DC chrominance, AC chrominance.
static void writeHuffmanTables() {
  static const uint8_t head[4] = {0xFF, 0xC4, 0x01, 0xA2};
  appendSegment(head, sizeof head);
  appendSegment(bitsDCluminance, sizeof bitsDCluminance);
  appendSegment(valDCluminance, sizeof valDCluminance);
  appendSegment(bitsACluminance, sizeof bitsACluminance);
  appendSegment(valACluminance, sizeof valACluminance);
  appendSegment(bitsDCchrominance, sizeof bitsDCchrominance);
  appendSegment(valDCluminance, sizeof valDCluminance);  // the DC symbols of both tables are 0 to 11
  appendSegment(bitsACchrominance, sizeof bitsACchrominance);
  appendSegment(valACchrominance, sizeof valACchrominance);
}

// One interleaved scan of the three components over all 64 coefficients.
static void writeScanHeader() {
  static const uint8_t sos[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                  0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  appendSegment(sos, sizeof sos);
}

struct WriteHeadersArgs {
  int32_t width;
  int32_t height;
};

// Appends at the current write position, which need not be 0.
RS_HELPER(writeHeaders, WriteHeadersArgs) {
  writeStartAndApp0();
  writeComment(ENCODER_COMMENT);
  writeQuantisationTables();
  writeFrameHeader(static_cast<uint32_t>(args->width), static_cast<uint32_t>(args->height));
  writeHuffmanTables();
  writeScanHeader();
}

// Ends the stream: the last partial byte, then the count cell receives the position after the coded data,
// and the end-of-image marker follows it, so byteCount ends 2 above the published count.
RS_INVOKABLE(writeEOI) {
  finalFlush();
  publishByteCount();
  uint8_t* bytes = rsAllocationBase(rsAllocationWriteBuffer);
  bytes[static_cast<uint32_t>(byteCount)] = 0xFF;
  bytes[static_cast<uint32_t>(byteCount) + 1] = 0xD9;
  byteCount += 2;
}
