// The default stream with the kernels on worker threads and the coder on the caller's: byte for byte the
// stream of one instance, for any groups, workers and threads, and decoded by libjpeg-turbo.
#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"
#include "jpeg/stripe_pipeline.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::EncodeOptions;
using rsimage::Image;
using rsimage::detail::PipelineShape;

// The stream of one instance on one thread, which never takes the pipeline.
std::vector<std::byte> single_instance(const Image& image, const EncodeOptions& options) {
  rs::Context context(1);
  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

// Calls encode_pipelined directly with the given shape, so even images and thread counts for which
// encode_jpeg might not choose the pipeline go through it.
std::vector<std::byte> pipelined(const Image& image, const EncodeOptions& options, PipelineShape shape,
                                 unsigned threads, bool streamed) {
  rs::Context context(threads);
  rsimage::ImageRowSource in_memory(image);
  host_test::StreamedRows read(image);
  rsimage::VectorSink sink;
  // The two sources are different types, so one is cast to the common base to give the conditional
  // a single type. It then yields a reference to the chosen source, not a copy.
  rsimage::detail::encode_pipelined(context, streamed ? static_cast<rsimage::RowSource&>(read) : in_memory, sink,
                                    options, shape);
  return sink.bytes();
}

// Compares every split of the work with one expected stream per image. The decoded size is checked
// once, on that expected stream, since the others must equal it byte for byte.
TEST(EncodePipelined, GivesTheSingleInstanceStream) {
  struct Case {
    uint32_t width, height;
    int quality;
  };
  struct Split {
    uint32_t group_rows;
    unsigned workers, threads;
  };
  const unsigned many = rs_test::thread_counts().back();
  // No height is a multiple of 8, while all group sizes below are, so the last group is short: 37
  // rows in groups of 16 make 16, 16 and 5.
  for (const Case c : {Case{1, 1, 80}, Case{7, 9, 100}, Case{13, 37, 10}, Case{100, 77, 80}, Case{257, 130, 95},
                       Case{1000, 61, 50}}) {
    // The seed comes from the size, so a case gets the same pixels on each run: 7 x 9 gives 7 * 31
    // + 9 = 226.
    const Image image = host_test::random_image(c.width, c.height, c.width * 31 + c.height, true);
    const EncodeOptions options{.quality = c.quality, .stripe_rows = 16};
    const std::vector<std::byte> expected = single_instance(image, options);
    const Image decoded = host_test::decode_jpeg(expected);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    // Workers and threads vary separately, from one of each to many workers on two threads. Groups
    // of 64 rows put the images of 1, 9, 37 and 61 rows into a single group, leaving nothing to
    // overlap.
    for (const Split s : {Split{8, 1, 1}, Split{8, 2, 2}, Split{16, 5, many}, Split{24, 3, many}, Split{64, many, 2}})
      for (const bool streamed : {false, true}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", groups of " +
                     std::to_string(s.group_rows) + " rows, " + std::to_string(s.workers) + " workers, " +
                     std::to_string(s.threads) + " threads" + (streamed ? ", rows read" : ", rows in memory"));
        EXPECT_TRUE(pipelined(image, options, {s.group_rows, s.workers}, s.threads, streamed) == expected);
      }
  }
}

// encode_jpeg takes the pipeline where the caller has threads to spare and the image has groups to
// overlap; metadata goes into its stream as into the single instance's.
TEST(EncodePipelined, IsTheDefaultOnSeveralThreads) {
  const Image image = host_test::random_image(700, 900, 11, true);
  // Without this check the comparisons below could pass with encode_jpeg never taking the
  // pipeline, as both streams would come from the single instance. One thread must give no shape,
  // which is what single_instance relies on.
  for (const unsigned threads : {2u, rs_test::thread_counts().back()})
    ASSERT_TRUE(rsimage::detail::pipeline_shape(image.width, image.height, threads)) << threads;
  ASSERT_FALSE(rsimage::detail::pipeline_shape(image.width, image.height, 1));
  const rsimage::Metadata metadata{host_test::exif_with_orientation(true, 6), {}, {}};
  for (const bool with_metadata : {false, true}) {
    const EncodeOptions options{.metadata = with_metadata ? metadata : rsimage::Metadata{}};
    SCOPED_TRACE(with_metadata ? "with metadata" : "without metadata");
    const std::vector<std::byte> expected = single_instance(image, options);
    EXPECT_TRUE(host_test::encode_streamed(image, options) == expected);
    for (const unsigned threads : {2u, rs_test::thread_counts().back()}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      rs::Context context(threads);
      rsimage::ImageRowSource rows(image);
      rsimage::VectorSink sink;
      rsimage::encode_jpeg(context, rows, sink, options);
      EXPECT_TRUE(sink.bytes() == expected);
    }
  }
}

// Delivers good_rows rows and throws on the next call: 0 fails at the first read, 399 of 400 at
// the last.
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

// Takes bytes until a write exceeds the room left, then refuses that write whole and leaves the
// room unchanged. With room for 1000, a write of 600 passes and a following one of 500 throws.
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

// A failure of the source on a worker, or of the sink on the caller, stops the workers and reaches the
// caller as it was thrown.
TEST(EncodePipelined, PassesOnFailuresOfSourceAndSink) {
  const Image image = host_test::random_image(300, 400, 5, true);
  // One context serves every failing run, so each later run also shows that the failure before it
  // left the context usable.
  rs::Context context(4);
  const PipelineShape shape{16, 3};
  // With groups of 16 rows, these fail in the first group, in the seventh (row 100 lies in rows 96
  // to 111) and on the very last row.
  for (const uint32_t good_rows : {0u, 100u, 399u}) {
    FailingSource source(image, good_rows);
    rsimage::VectorSink sink;
    try {
      rsimage::detail::encode_pipelined(context, source, sink, {}, shape);
      ADD_FAILURE() << "a source failing after " << good_rows << " rows went unnoticed";
    } catch (const rsimage::Error& error) {
      EXPECT_STREQ(error.what(), "input.png: truncated PNG: the data ends early");
    }
  }
  // Room 0 fails at the first write that carries bytes. The largest room must stay below the size
  // of the whole stream, or nothing would be thrown and the test would report a failure.
  for (const size_t room : {size_t{0}, size_t{1000}, size_t{20000}}) {
    rsimage::ImageRowSource rows(image);
    FailingSink sink(room);
    try {
      rsimage::detail::encode_pipelined(context, rows, sink, {}, shape);
      ADD_FAILURE() << "a sink full after " << room << " bytes went unnoticed";
    } catch (const rsimage::Error& error) {
      // The whole text is compared, so a prefix added on the way or a different error raised while
      // the workers stop would fail here.
      EXPECT_STREQ(error.what(), "out.jpg: the disk is full");
    }
  }
}

}  // namespace
