// encode_jpeg through the real encoder library, checked with libjpeg-turbo as the decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::EncodeOptions;
using rsimage::Image;

// Runs one complete encoding with a context of its own, so that two streams being compared share
// no state. The image is handed over as rows in memory; StreamedRows covers the other path.
std::vector<std::byte> encode(const Image& image, const EncodeOptions& options = {}, unsigned threads = 0) {
  rs::Context context(threads);
  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

// The image padded to whole blocks by repeating its last column and row.
Image padded(const Image& image) {
  // Rounds both sides up to a multiple of 8: 21 x 11 becomes 24 x 16.
  Image result((image.width + 7) / 8 * 8, (image.height + 7) / 8 * 8);
  for (uint32_t y = 0; y < result.height; ++y)
    for (uint32_t x = 0; x < result.width; ++x)
      result.at(x, y) = image.at(std::min(x, image.width - 1), std::min(y, image.height - 1));
  return result;
}

// The headers have a fixed length apart from the comment text, so positions behind the comment
// shift by its size.
size_t header_bytes(const std::string& comment) { return 611 + comment.size(); }

TEST(EncodeJpeg, DecodesToTheImageAtEverySize) {
  struct Case {
    uint32_t width, height;
    int quality;
    int tolerance;  // largest component error libjpeg-turbo's decode may show
  };
  // The sizes include sides below one block, exact multiples of 8 and sides just past one. The
  // tolerance follows the quality: 6 at quality 100, 20 at quality 80.
  for (const Case c : {Case{1, 1, 90, 12}, Case{8, 8, 90, 12}, Case{13, 7, 95, 10}, Case{64, 65, 90, 12},
                       Case{100, 37, 100, 6}, Case{257, 130, 80, 20}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Image image = host_test::smooth_image(c.width, c.height);
    EncodeOptions options;
    options.quality = c.quality;
    const std::vector<std::byte> stream = encode(image, options);
    // Headers plus the two-byte end marker are the least a stream can have; the check also keeps
    // the index size() - 2 from wrapping.
    ASSERT_GE(stream.size(), header_bytes("Framewright-SDK TeraTiles Encoder") + 2);
    EXPECT_EQ(stream[stream.size() - 2], std::byte{0xff});
    EXPECT_EQ(stream.back(), std::byte{0xd9});
    const Image decoded = host_test::decode_jpeg(stream);
    EXPECT_LE(host_test::max_difference(decoded, image), c.tolerance);
  }
}

TEST(EncodeJpeg, StreamIsTheSameForEveryStripeHeightAndThreadCount) {
  const Image image = host_test::random_image(75, 83, 7, true);
  // The height of 83 is padded to 88, so this reference codes the whole image as one stripe.
  const std::vector<std::byte> whole = encode(image, {.stripe_rows = 88});
  // A stripe of 80 leaves a last one with 3 real rows, and 4096 is far taller than the image.
  // Huffman codes are not aligned to bytes and DC values are coded as differences, so a coder that
  // started afresh at a stripe boundary would change the bytes.
  for (uint32_t stripe : {8u, 16u, 24u, 80u, 4096u})
    for (unsigned threads : rs_test::thread_counts()) {
      SCOPED_TRACE("stripe " + std::to_string(stripe) + ", threads " + std::to_string(threads));
      EXPECT_EQ(encode(image, {.stripe_rows = stripe}, threads), whole);
    }
}

// Rows in memory are coded in place, other rows are read stripe by stripe; both give one stream, whatever
// the stripe, also where a stripe spans several of the pieces the kernels and the coder work on.
TEST(EncodeJpeg, RowsInMemoryAndReadRowsGiveOneStream) {
  struct Case {
    uint32_t width, height, stripe;
  };
  for (const Case c : {Case{5000, 40, 64}, Case{4100, 17, 8}, Case{451, 300, 4096}, Case{13, 9, 8}, Case{1, 70, 16}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", stripe " + std::to_string(c.stripe));
    const Image image = host_test::random_image(c.width, c.height, c.width + c.height, true);
    // The reference uses the smallest stripe, 8 rows, with rows in memory. Both paths are then
    // compared with it at the stripe of the case.
    const std::vector<std::byte> whole = encode(image, {.quality = 100, .stripe_rows = 8});
    rs::Context context(3);
    host_test::StreamedRows rows(image);
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context, rows, sink, {.quality = 100, .stripe_rows = c.stripe});
    EXPECT_EQ(sink.bytes(), whole);
    EXPECT_EQ(encode(image, {.quality = 100, .stripe_rows = c.stripe}, 2), whole);
  }
}

// Padding repeats the last column and row: the coded data equals that of the image padded by hand, and
// only the size in the frame header differs.
TEST(EncodeJpeg, PadsByRepeatingTheLastColumnAndRow) {
  const Image image = host_test::random_image(21, 11, 3, true);
  // Not const, because the size in its frame header is overwritten below.
  std::vector<std::byte> odd = encode(image, {.stripe_rows = 8});
  const std::vector<std::byte> even = encode(padded(image), {.stripe_rows = 8});
  ASSERT_EQ(odd.size(), even.size());
  const size_t sof = 158 + 33;  // SOF0 after SOI, APP0, COM with the built-in text and DQT
  ASSERT_EQ(odd[sof + 1], std::byte{0xc0});
  // After the marker, the length and the precision byte come the height and the width, two bytes
  // each with the high byte first: 0, 11 and 0, 21.
  EXPECT_EQ(odd[sof + 5], std::byte{0});
  EXPECT_EQ(odd[sof + 6], std::byte{11});
  EXPECT_EQ(odd[sof + 8], std::byte{21});
  // Replaces 11 x 21 by the padded 16 x 24. With these four bytes equal, a remaining difference
  // can only come from the padding or the coding.
  std::memcpy(odd.data() + sof + 5, even.data() + sof + 5, 4);
  EXPECT_EQ(odd, even);
}

TEST(EncodeJpeg, WritesTheGivenComment) {
  const Image image = host_test::smooth_image(16, 16);
  // A comment of no bytes still gets its segment, with length 2. The longest, 65533 bytes, brings
  // the length to 65535, the largest value that 16 bits hold.
  for (const std::string& comment : {std::string(), std::string("made by a test"), std::string(65533, 'c')}) {
    const std::vector<std::byte> stream = encode(image, {.comment = comment});
    ASSERT_GT(stream.size(), 24 + comment.size());
    EXPECT_EQ(stream[20], std::byte{0xff});
    EXPECT_EQ(stream[21], std::byte{0xfe});
    EXPECT_EQ(size_t(stream[22]) << 8 | size_t(stream[23]), comment.size() + 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()) + 24, comment.size()), comment);
    // The SOS segment takes the last 14 bytes of the headers, so the second byte of its marker
    // lies at the headers' end - 14 + 1.
    EXPECT_EQ(stream[header_bytes(comment) - 14 + 1], std::byte{0xda}) << "SOS ends the headers";
    EXPECT_LE(host_test::max_difference(host_test::decode_jpeg(stream), image), 16);
  }
}

// Noise at quality 100 comes closest to the worst case the write buffer is sized for; a buffer that
// was too small would be refused by the encoder's checks before anything was overrun.
TEST(EncodeJpeg, NoiseAtFullQualityFitsTheWriteBuffer) {
  const Image image = host_test::random_image(200, 40, 11, true);
  const std::vector<std::byte> stream = encode(image, {.quality = 100, .stripe_rows = 8});
  EXPECT_LE(host_test::max_difference(host_test::decode_jpeg(stream), image), 8);
}

// A source that has a size but no pixels behind it, so a test can claim sides of 70000 without the
// memory for them, or make reading fail at a chosen row.
class FailingSource : public rsimage::RowSource {
 public:
  FailingSource(uint32_t width, uint32_t height, uint32_t good_rows)
      : width_(width), height_(height), good_rows_(good_rows) {}
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  void read_row(std::span<rsimage::Pixel> row) override {
    // The counter goes up with every call, so good_rows calls succeed and the next one throws:
    // with 50, the calls that see 0 to 49 pass and the 51st fails.
    if (read_++ >= good_rows_) throw rsimage::Error("input.png: truncated PNG: the data ends early");
    std::fill(row.begin(), row.end(), rsimage::Pixel{1, 2, 3, 255});
  }

 private:
  uint32_t width_, height_, good_rows_, read_ = 0;
};

TEST(EncodeJpeg, RefusesWhatJpegCannotCarry) {
  struct Case {
    uint32_t width, height;
    EncodeOptions options;
    const char* message;
  };
  const Case cases[] = {
      {70000, 8, {}, "the image is 70000 x 8 pixels; a JPEG side may be 1 to 65500 pixels (most decoders refuse larger)"},
      {8, 65536, {}, "the image is 8 x 65536 pixels"},
      {65501, 8, {}, "the image is 65501 x 8 pixels"},
      {8, 65501, {}, "the image is 8 x 65501 pixels"},
      {0, 8, {}, "the image is 0 x 8 pixels"},
      {8, 8, {.quality = 0}, "quality 0 is out of range; it must be 1 to 100"},
      {8, 8, {.quality = 101}, "quality 101 is out of range"},
      {8, 8, {.stripe_rows = 12}, "a stripe of 12 rows; stripes are a positive multiple of 8 rows"},
      {8, 8, {.stripe_rows = 0}, "a stripe of 0 rows"},
      {8, 8, {.comment = std::string(65534, 'x')}, "the comment has 65534 bytes; at most 65533 fit"},
  };
  rs::Context context(1);
  for (const Case& c : cases) {
    // With this many good rows the source will not fail by itself, so an error in this test comes
    // from the encoder's own checks.
    FailingSource source(c.width, c.height, UINT32_MAX);
    rsimage::VectorSink sink;
    try {
      rsimage::encode_jpeg(context, source, sink, c.options);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const rsimage::Error& error) {
      // Several expected texts are just the start or a part of the message, so the test searches
      // for them.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // A refusal must come before the first byte is written, or the caller would be left with part
    // of a stream.
    EXPECT_TRUE(sink.bytes().empty());
  }
}

// The widest and the tallest side that decoders read is written, and libjpeg-turbo reads it.
TEST(EncodeJpeg, WritesTheLargestSidesThatDecodersRead) {
  // A side of 65500 is padded to 65504 for coding. The single colour leaves little for
  // quantisation to change, which allows the tolerance of 4.
  for (const auto& [width, height] : {std::pair{65500u, 8u}, std::pair{8u, 65500u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Image image(width, height, {200, 100, 50, 255});
    const Image decoded = host_test::decode_jpeg(encode(image));
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    EXPECT_LE(host_test::max_difference(decoded, image), 4);
  }
}

TEST(EncodeJpeg, PassesOnTheSourcesFailure) {
  rs::Context context(2);
  // With stripes of 16 rows the first three, rows 0 to 47, are read whole; the failure falls on
  // the third row of the fourth, after coding has begun.
  FailingSource source(40, 100, 50);
  rsimage::VectorSink sink;
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the text and throws again. Without the outer EXPECT_THROW, a
          // call that threw nothing would pass.
          rsimage::encode_jpeg(context, source, sink, {.stripe_rows = 16});
        } catch (const rsimage::Error& error) {
          EXPECT_STREQ(error.what(), "input.png: truncated PNG: the data ends early");
          throw;
        }
      },
      rsimage::Error);
}

TEST(EncodeJpeg, ReportsProgressByRows) {
  std::vector<uint64_t> done;
  // The callback refers to done, which has to outlive the encode call. The first argument is the
  // running total of rows, not the size of the last stripe.
  EncodeOptions options{.stripe_rows = 16, .progress = [&](uint64_t rows, uint64_t total) {
                          EXPECT_EQ(total, 40u);
                          done.push_back(rows);
                        }};
  encode(host_test::smooth_image(9, 40), options);
  // The last stripe has 8 rows, so the count ends at the image's 40 and not at 48.
  EXPECT_EQ(done, (std::vector<uint64_t>{16, 32, 40}));
}

}  // namespace
