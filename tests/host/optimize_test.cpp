// Huffman tables fitted to the encoder's own stream (EncodeOptions::optimize without progressive), checked
// with libjpeg-turbo as the decoder and as the peer whose optimisation the size is held to; and the pieces
// it is made of: the tables of T.81 Annex K.2 and the spool that moves a large stream into a file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "jpeg/huffman_table.h"
#include "jpeg/jpeg_optimize.h"
#include "jpeg/stream_spool.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::EncodeOptions;
using rsimage::Image;

std::vector<std::byte> encode(const Image& image, const EncodeOptions& options) {
  return host_test::encode_streamed(image, options);
}

struct Segment {
  int marker;
  std::vector<std::byte> bytes;
  bool operator==(const Segment&) const = default;
};

// The segments after SOI up to and including SOS, and the count of restart markers in the coded data.
struct Layout {
  std::vector<Segment> segments;
  int restarts = 0;
  bool ends_with_eoi = false;
};

Layout layout_of(const std::vector<std::byte>& stream) {
  Layout layout;
  size_t at = 2;
  while (at + 4 <= stream.size() && stream[at] == std::byte{0xff}) {
    const int marker = std::to_integer<int>(stream[at + 1]);
    const size_t length = std::to_integer<size_t>(stream[at + 2]) << 8 | std::to_integer<size_t>(stream[at + 3]);
    layout.segments.push_back({marker, {stream.begin() + long(at), stream.begin() + long(at + 2 + length)}});
    at += 2 + length;
    if (marker == 0xda) break;
  }
  for (; at + 1 < stream.size(); ++at)
    if (stream[at] == std::byte{0xff} && (std::to_integer<int>(stream[at + 1]) & 0xf8) == 0xd0) ++layout.restarts;
  layout.ends_with_eoi = stream.size() >= 2 && stream[stream.size() - 2] == std::byte{0xff} && stream.back() == std::byte{0xd9};
  return layout;
}

std::vector<Segment> without_tables(std::vector<Segment> segments) {
  std::erase_if(segments, [](const Segment& s) { return s.marker == 0xc4; });
  return segments;
}

size_t count_of(const std::vector<Segment>& segments, int marker) {
  return size_t(std::count_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.marker == marker; }));
}

std::vector<std::byte> bytes_of(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return {begin, begin + text.size()};
}

rsimage::Metadata some_metadata() {
  rsimage::Metadata metadata;
  metadata.exif = bytes_of(std::string("MM\0*\0\0\0\x08\0\0", 10));
  metadata.xmp = bytes_of("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  std::string icc(70000, '\x11');  // two chunks
  icc.replace(16, 4, "RGB ");
  metadata.icc = bytes_of(icc);
  return metadata;
}

Image photo(const char* name) { return rsimage::read_image(rs_test::source_file(std::string("tests/dctcoder/data/") + name)); }

TEST(OptimizeHuffmanTables, SamePixelsAndSegmentsAndNoLargerThanLibjpegTurbosOptimisation) {
  struct Case {
    const char* name;
    Image image;
    EncodeOptions options;
  };
  const Case cases[] = {
      {"chelsea", photo("chelsea.png"), {}},
      {"coffee, quality 95, restart bands of 16 rows", photo("coffee.png"), {.quality = 95, .restart_rows = 16}},
      {"astronaut, quality 40, with a comment and metadata", photo("astronaut.png"),
       {.quality = 40, .comment = "an astronaut", .metadata = some_metadata()}},
      {"rocket, quality 100", photo("rocket.jpg"), {.quality = 100}},
      {"random 75 x 83, quality 100", host_test::random_image(75, 83, 3, true), {.quality = 100}},
      {"random 130 x 96, quality 1, restart bands chosen", host_test::random_image(130, 96, 5, true),
       {.quality = 1, .restart_rows = 0}},
      {"smooth 257 x 130, restart bands of 8 rows, metadata", host_test::smooth_image(257, 130),
       {.restart_rows = 8, .metadata = some_metadata()}},
      {"1 x 1", host_test::random_image(1, 1, 9, true), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> exact = encode(c.image, c.options);
    EncodeOptions optimize = c.options;
    optimize.optimize = true;
    const std::vector<std::byte> optimized = encode(c.image, optimize);

    const Image expected = host_test::decode_jpeg(exact);
    const Image decoded = host_test::decode_jpeg(optimized);
    EXPECT_TRUE(decoded.pixels == expected.pixels) << "largest difference " << host_test::max_difference(decoded, expected);

    // Not a byte above what libjpeg-turbo's optimisation of the same stream gives.
    const std::vector<std::byte> peer = rsimage::transcode_jpeg(exact, {.optimize = true});
    EXPECT_LE(optimized.size(), peer.size());
    EXPECT_LT(optimized.size(), exact.size());

    // Every segment but the tables as it was, and in its place, the tables in one segment.
    const Layout before = layout_of(exact), after = layout_of(optimized);
    EXPECT_EQ(without_tables(after.segments), without_tables(before.segments));
    EXPECT_EQ(count_of(after.segments, 0xc4), 1u);
    EXPECT_EQ(std::find_if(after.segments.begin(), after.segments.end(), [](const Segment& s) { return s.marker == 0xc4; }) -
                  after.segments.begin(),
              std::find_if(before.segments.begin(), before.segments.end(), [](const Segment& s) { return s.marker == 0xc4; }) -
                  before.segments.begin());
    EXPECT_EQ(after.restarts, before.restarts);
    EXPECT_EQ(c.options.restart_rows.has_value(), count_of(after.segments, 0xdd) == 1);
    EXPECT_TRUE(after.ends_with_eoi);
  }
}

// Counts whose Huffman code would need codes over 16 bits (Fibonacci counts make the deepest tree).
TEST(OptimalHuffmanTable, LimitsCodesTo16BitsAndLeavesTheAllOnesCodeUnused) {
  struct Case {
    const char* name;
    rsimage::detail::SymbolCounts counts{};
  };
  std::vector<Case> cases(4);
  cases[0].name = "Fibonacci counts of 30 symbols";
  for (uint64_t a = 1, b = 1, s = 0; s < 30; ++s, b = a + b, a = b - a) cases[0].counts[s * 7] = a;
  cases[1].name = "one symbol";
  cases[1].counts[0x42] = 1000;
  cases[2].name = "all 256 symbols alike";
  cases[2].counts.fill(5);
  cases[3].name = "none";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rsimage::detail::HuffmanTable table = rsimage::detail::optimal_table(c.counts);
    ASSERT_TRUE(rsimage::detail::is_valid(table));
    const rsimage::detail::HuffmanCodes codes = rsimage::detail::codes_of(table);
    // The space of codes: a full one would give the last code all one-bits.
    uint64_t space = 0;
    for (int length = 1; length <= 16; ++length) space += uint64_t{table.bits[length]} << (16 - length);
    EXPECT_LT(space, uint64_t{1} << 16);
    for (int s = 0; s < 256; ++s) {
      EXPECT_LE(codes.length[s], 16);
      if (c.counts[s] > 0) {
        EXPECT_GT(codes.length[s], 0) << "symbol " << s;
      }
      if (codes.length[s] > 0) {
        EXPECT_NE(codes.code[s], (1u << codes.length[s]) - 1) << "symbol " << s;
      }
    }
  }
  // The Fibonacci counts go past 16 bits unlimited: the limited code uses all 16.
  const rsimage::detail::HuffmanTable deep = rsimage::detail::optimal_table(cases[0].counts);
  EXPECT_GT(deep.bits[16], 0);
}

// A stream larger than the spool's memory goes to a temporary file and comes out the same.
TEST(OptimizeHuffmanTables, AStreamSpooledToAFileGivesTheSameResult) {
  const std::vector<std::byte> exact = encode(host_test::random_image(300, 200, 11, true), {.quality = 95});
  const auto optimized_through = [&](size_t memory_bytes, size_t piece) {
    rsimage::detail::StreamSpool spool(memory_bytes);
    for (size_t at = 0; at < exact.size(); at += piece)
      spool.write(std::span(exact).subspan(at, std::min(piece, exact.size() - at)));
    EXPECT_EQ(spool.in_file(), memory_bytes < exact.size());
    rsimage::VectorSink sink;
    rsimage::detail::optimize_huffman_tables(spool, sink);
    return sink.bytes();
  };
  const std::vector<std::byte> in_memory = optimized_through(exact.size(), 4096);
  EXPECT_EQ(optimized_through(1000, 777), in_memory);
  EXPECT_EQ(optimized_through(0, 3 << 20), in_memory);  // pieces above the file's own
  EXPECT_EQ(in_memory, encode(host_test::random_image(300, 200, 11, true), {.quality = 95, .optimize = true}));

  // With no folder to put the file in, the encode fails and says where it looked.
  const char* old = getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TMPDIR", "/nonexistent-folder-of-rsimage-tests", 1);
  rsimage::detail::StreamSpool spool(10);
  host_test::expect_refused({{"a missing TMPDIR", [&] { spool.write(exact); }, "/nonexistent-folder-of-rsimage-tests"}});
  saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
}

TEST(OptimizeHuffmanTables, RefusesStreamsNotOfTheEncodersForm) {
  const std::vector<std::byte> exact = encode(host_test::random_image(40, 40, 1, true), {});
  const std::vector<std::byte> progressive = encode(host_test::random_image(40, 40, 1, true), {.progressive = true});
  std::vector<std::byte> cut(exact.begin(), exact.begin() + long(exact.size() / 2));
  std::vector<std::byte> flipped = exact;
  flipped[exact.size() - 40] ^= std::byte{0x5a};
  std::vector<std::byte> no_end(exact.begin(), exact.end() - 2);
  const auto optimize = [](const std::vector<std::byte>& stream) {
    rsimage::detail::StreamSpool spool;
    spool.write(stream);
    rsimage::VectorSink sink;
    rsimage::detail::optimize_huffman_tables(spool, sink);
  };
  host_test::expect_refused({
      {"half a stream", [&] { optimize(cut); }, "optimize: "},
      {"a damaged byte", [&] { optimize(flipped); }, "optimize: "},
      {"no end-of-image marker", [&] { optimize(no_end); }, "the data ends without a marker"},
      {"a progressive stream", [&] { optimize(progressive); }, "a frame that is not baseline"},
      {"nothing", [&] { optimize({}); }, "it does not start with SOI"},
  });
}

}  // namespace
