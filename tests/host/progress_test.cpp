// The progress reports of reading, writing and the lossless JPEG rewrite: called with work done rising to
// the whole work, ending there, and without changing a byte of what is read or written.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;

// Every call of a progress callback.
struct Calls {
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  rsimage::Progress callback() {
    return [this](uint64_t done, uint64_t total) { seen.emplace_back(done, total); };
  }
  // Done never falls, the total never changes, and the last call reports all of it.
  void expect_rise_to(uint64_t total) const {
    ASSERT_FALSE(seen.empty());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].second, total) << "call " << i;
      EXPECT_LE(seen[i].first, total) << "call " << i;
      if (i > 0) {
        EXPECT_GE(seen[i].first, seen[i - 1].first) << "call " << i;
      }
    }
    EXPECT_EQ(seen.back().first, total);
  }
};

std::vector<std::byte> encode(const Image& image, rsimage::EncodeOptions options) {
  rs::Context context(3);
  host_test::StreamedRows rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

TEST(HostProgress, ReadingAndWritingReportEveryRowAndChangeNoByte) {
  const Image image = host_test::random_image(97, 61, 5);
  const host_test::ScratchFolder folder;
  for (const rsimage::ImageFormat format : {rsimage::ImageFormat::png, rsimage::ImageFormat::pam}) {
    SCOPED_TRACE(static_cast<int>(format));
    rsimage::VectorSink plain, reported;
    rsimage::write_image(plain, image, format);
    Calls writing;
    rsimage::write_image(reported, image, format, rsimage::Metadata{}, writing.callback());
    EXPECT_TRUE(plain.bytes() == reported.bytes());
    writing.expect_rise_to(image.height);

    host_test::write_file(folder / "image", reported.bytes());
    rsimage::ReadOptions options;
    Calls reading;
    options.progress = reading.callback();
    EXPECT_EQ(rsimage::read_image(folder / "image", options), image);
    reading.expect_rise_to(image.height);
    EXPECT_EQ(reading.seen.size(), image.height);  // one call per row
  }
}

// With the rewrite the encoder's rows count twice: once encoded, once more as the rewrite goes.
TEST(HostProgress, AnEncodeWithTheRewriteCountsItAsASecondPass) {
  const Image image = host_test::smooth_image(130, 90);
  for (const bool progressive : {false, true}) {
    rsimage::EncodeOptions options{.stripe_rows = 16, .optimize = !progressive, .progressive = progressive};
    const std::vector<std::byte> plain = encode(image, options);
    Calls calls;
    options.progress = calls.callback();
    EXPECT_TRUE(encode(image, options) == plain);
    calls.expect_rise_to(2 * image.height);
    // Some report lies inside the rewrite, not only at its two ends.
    EXPECT_TRUE(std::any_of(calls.seen.begin(), calls.seen.end(), [&](const auto& call) {
      return call.first > image.height && call.first < 2 * image.height;
    })) << (progressive ? "progressive" : "optimize");

    Calls rewrite;
    const std::vector<std::byte> exact = encode(image, {.stripe_rows = 16});
    const std::vector<std::byte> again =
        rsimage::transcode_jpeg(exact, {.optimize = !progressive, .progressive = progressive, .progress = rewrite.callback()});
    if (progressive) {  // optimized tables alone are not libjpeg-turbo's rewrite
      EXPECT_TRUE(again == plain);
    }
    ASSERT_FALSE(rewrite.seen.empty());
    rewrite.expect_rise_to(rewrite.seen.back().second);
  }
}

}  // namespace
