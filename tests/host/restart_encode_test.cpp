// encode_jpeg with restart intervals: bands coded side by side and joined with DRI and RST markers,
// checked against the default stream through libjpeg-turbo and by walking the markers.
#include <gtest/gtest.h>

#include <thread>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::EncodeOptions;
using rsimage::Image;

constexpr size_t kHeaderBytes = 611 + 33;  // with the built-in comment

std::vector<std::byte> encode(rsimage::RowSource& rows, const EncodeOptions& options, unsigned threads = 0) {
  rs::Context context(threads);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

std::vector<std::byte> encode(const Image& image, const EncodeOptions& options, unsigned threads = 0) {
  rsimage::ImageRowSource rows(image);
  return encode(rows, options, threads);
}

unsigned at16(const std::vector<std::byte>& bytes, size_t at) {
  return unsigned(bytes.at(at)) << 8 | unsigned(bytes.at(at + 1));
}

// What a stream's markers say: the restart interval of its DRI segment (0 without one), where its
// entropy-coded data starts, and the markers inside and after that data in order.
struct Markers {
  unsigned interval = 0;
  size_t scan_data = 0;
  std::vector<unsigned> in_scan;
};

Markers walk(const std::vector<std::byte>& stream) {
  Markers result;
  size_t at = 2;  // after SOI
  for (;;) {
    EXPECT_EQ(stream.at(at), std::byte{0xff});
    const unsigned marker = unsigned(stream.at(at + 1));
    if (marker == 0xdd) {
      EXPECT_EQ(at16(stream, at + 2), 4u);
      result.interval = at16(stream, at + 4);
    }
    at += 2 + at16(stream, at + 2);
    if (marker == 0xda) break;
  }
  result.scan_data = at;
  for (; at + 1 < stream.size(); ++at)
    if (stream[at] == std::byte{0xff} && stream[at + 1] != std::byte{0}) result.in_scan.push_back(unsigned(stream[++at]));
  return result;
}

// Restart markers change only how the coded data is cut: the decoded pixels are those of the default stream.
TEST(RestartEncode, DecodesToThePixelsOfTheDefaultStream) {
  struct Case {
    uint32_t width, height, restart_rows;
  };
  const Case cases[] = {{1, 1, 0},     {1, 1, 8},      {13, 9, 0},     {13, 9, 8},    {13, 9, 4096},
                        {451, 300, 0}, {451, 300, 8},  {451, 300, 40}, {451, 300, 304}, {64, 65, 16}};
  for (const Case& c : cases) {
    const Image image = host_test::random_image(c.width, c.height, c.width * 7 + c.height, true);
    const Image expected = host_test::decode_jpeg(encode(image, {.quality = 90}));
    const std::vector<std::byte> first = encode(image, {.quality = 90, .stripe_rows = 16, .restart_rows = c.restart_rows});
    for (unsigned threads : {1u, 2u, 3u, 0u})
      for (bool streamed : {false, true}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", bands of " +
                     std::to_string(c.restart_rows) + ", threads " + std::to_string(threads) +
                     (streamed ? ", rows streamed" : ", rows in memory"));
        host_test::StreamedRows streamed_rows(image);
        rsimage::ImageRowSource memory_rows(image);
        rsimage::RowSource& rows = streamed ? static_cast<rsimage::RowSource&>(streamed_rows) : memory_rows;
        const std::vector<std::byte> stream =
            encode(rows, {.quality = 90, .stripe_rows = 16, .restart_rows = c.restart_rows}, threads);
        EXPECT_EQ(host_test::decode_jpeg(stream), expected);
        if (c.restart_rows != 0) {
          EXPECT_EQ(stream, first) << "the bands do not depend on the threads";
        }
      }
  }
}

// Every band is one interval of the DRI's length; the markers run RST0 .. RST7 round and round, EOI last.
TEST(RestartEncode, MarkersCycleAndTheIntervalCountsTheBandsUnits) {
  struct Case {
    uint32_t width, height, restart_rows;
    unsigned interval, bands;
  };
  for (const Case c : {Case{40, 200, 8, 5, 25}, Case{41, 200, 16, 12, 13}, Case{40, 200, 4096, 125, 1},
                       Case{17, 18, 8, 3, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<std::byte> stream = encode(host_test::smooth_image(c.width, c.height), {.restart_rows = c.restart_rows});
    const Markers markers = walk(stream);
    EXPECT_EQ(markers.interval, c.interval);
    std::vector<unsigned> expected;
    for (unsigned band = 1; band < c.bands; ++band) expected.push_back(0xd0 + (band - 1) % 8);
    expected.push_back(0xd9);
    EXPECT_EQ(markers.in_scan, expected);
    EXPECT_EQ(stream[stream.size() - 2], std::byte{0xff});
    EXPECT_EQ(stream.back(), std::byte{0xd9});
  }
}

// With bands of the encoder's choosing every thread gets a band and each band fits an interval.
TEST(RestartEncode, ChosenBandsKeepEveryThreadBusy) {
  for (const auto& [width, height] : {std::pair{5000u, 600u}, std::pair{65500u, 40u}, std::pair{30u, 3000u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Image image(width, height, {90, 160, 30, 255});
    for (unsigned threads : {2u, 3u}) {
      const Markers markers = walk(encode(image, {.restart_rows = 0}, threads));
      const unsigned units_per_row = (width + 7) / 8;
      ASSERT_GT(markers.interval, 0u);
      EXPECT_EQ(markers.interval % units_per_row, 0u) << "bands of whole block rows";
      const unsigned band_rows = markers.interval / units_per_row * 8;
      EXPECT_EQ(markers.in_scan.size(), (height + band_rows - 1) / band_rows);
      EXPECT_GE(markers.in_scan.size(), std::min(threads, (height + 7) / 8));
    }
  }
}

// The last byte of a band is padded with one-bits before its marker. A flat grey codes every unit in 14
// bits (DC difference 0 and end of block: 00 1010 for Y, 00 00 for Cb and for Cr), so a band of u units
// is exactly these bits, then one-bits to a whole byte.
TEST(RestartEncode, PadsEachBandsLastByteWithOneBits) {
  for (uint32_t units : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(std::to_string(units) + " units a band");
    std::string bits;
    for (uint32_t u = 0; u < units; ++u) bits += "00101000000000";
    bits.append((8 - bits.size() % 8) % 8, '1');
    std::vector<std::byte> band;
    for (size_t at = 0; at < bits.size(); at += 8) band.push_back(std::byte(std::stoi(bits.substr(at, 8), nullptr, 2)));

    const std::vector<std::byte> stream = encode(Image(8 * units, 16, {128, 128, 128, 255}), {.restart_rows = 8});
    std::vector<std::byte> expected = band;
    expected.insert(expected.end(), {std::byte{0xff}, std::byte{0xd0}});
    expected.insert(expected.end(), band.begin(), band.end());
    expected.insert(expected.end(), {std::byte{0xff}, std::byte{0xd9}});
    ASSERT_EQ(stream.size(), kHeaderBytes + 6 + expected.size());
    EXPECT_EQ(std::vector<std::byte>(stream.begin() + kHeaderBytes + 6, stream.end()), expected);
  }
}

TEST(RestartEncode, RefusesBandsThatDoNotFit) {
  rs::Context context(1);
  auto refusal = [&](const char* what, uint32_t width, uint32_t height, uint32_t restart_rows, const char* message) {
    return host_test::Refusal{what,
                              [&context, width, height, restart_rows] {
                                const Image image(width, height);
                                rsimage::ImageRowSource rows(image);
                                rsimage::VectorSink sink;
                                rsimage::encode_jpeg(context, rows, sink, {.restart_rows = restart_rows});
                              },
                              message};
  };
  host_test::expect_refused({
      refusal("12 rows", 100, 64, 12, "encode: restart bands of 12 rows; bands are a positive multiple of 8 rows"),
      refusal("72 rows of 65500 pixels", 65500, 72, 72,
              "restart bands of 72 rows of an image 65500 pixels wide hold 73692 units of 8 x 8 pixels, but a "
              "restart interval holds at most 65535; bands of up to 64 rows fit"),
      refusal("512 rows of 8200 pixels", 8200, 600, 512, "hold 65600 units of 8 x 8 pixels, but a restart interval holds at most 65535; bands of up to 504 rows fit"),
  });
}

class FailingSink : public rsimage::ByteSink {
 public:
  explicit FailingSink(size_t room) : room_(room) {}
  void write(std::span<const std::byte> bytes) override {
    if (bytes.size() > room_) throw rsimage::Error("out.jpg: the disk is full");
    room_ -= bytes.size();
  }

 private:
  size_t room_;
};

class FailingSource : public host_test::StreamedRows {
 public:
  FailingSource(const Image& image, uint32_t good_rows) : StreamedRows(image), good_rows_(good_rows) {}
  void read_row(std::span<rsimage::Pixel> row) override {
    if (read_++ >= good_rows_) throw rsimage::Error("input.png: truncated PNG: the data ends early");
    StreamedRows::read_row(row);
  }

 private:
  uint32_t good_rows_, read_ = 0;
};

// A failure of the source or the sink while bands are being coded stops the workers and reaches the caller.
TEST(RestartEncode, PassesOnFailuresOfSourceAndSink) {
  const Image image = host_test::random_image(300, 400, 5, true);
  rs::Context context(3);
  for (uint32_t good_rows : {0u, 100u, 399u}) {
    FailingSource source(image, good_rows);
    rsimage::VectorSink sink;
    try {
      rsimage::encode_jpeg(context, source, sink, {.restart_rows = 16});
      ADD_FAILURE() << "a source failing after " << good_rows << " rows went unnoticed";
    } catch (const rsimage::Error& error) {
      EXPECT_STREQ(error.what(), "input.png: truncated PNG: the data ends early");
    }
  }
  for (size_t room : {size_t{0}, size_t{1000}, size_t{20000}}) {
    rsimage::ImageRowSource rows(image);
    FailingSink sink(room);
    EXPECT_THROW(rsimage::encode_jpeg(context, rows, sink, {.restart_rows = 8}), rsimage::Error) << room;
  }
}

TEST(RestartEncode, ReportsProgressByBandsOnTheCallingThread) {
  std::vector<uint64_t> done;
  const std::thread::id caller = std::this_thread::get_id();
  EncodeOptions options{.progress = [&](uint64_t rows, uint64_t total) {
                          EXPECT_EQ(total, 40u);
                          EXPECT_EQ(std::this_thread::get_id(), caller);
                          done.push_back(rows);
                        },
                        .restart_rows = 16};
  encode(host_test::smooth_image(9, 40), options, 3);
  EXPECT_EQ(done, (std::vector<uint64_t>{16, 32, 40}));
}

}  // namespace
