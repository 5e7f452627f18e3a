// read_row takes the caller's span: one too short for a row must be refused before a decoder writes a
// row into it, and the refusal must consume nothing, so the next call with room still gets row 0.
#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "png_fixtures.h"
#include "rsimage/error.h"
#include "rsimage/files/image_io.h"
#include "rsimage/jpeg/encode.h"

namespace {

using rsimage::Pixel;

// The width appears in the expected refusal text, and kWidth - 1 = 36 is the longest span that
// must still be refused.
constexpr uint32_t kWidth = 37, kHeight = 5;

// Holds a function that opens the source rather than the source itself, so each case starts unread
// at row 0 when the loop reaches it. The functions capture the test's images and folder by
// reference and must not outlive them.
struct SourceCase {
  const char* what;
  std::function<std::unique_ptr<rsimage::RowSource>()> open;
  const rsimage::Image* pixels;  // what row 0 holds; null for a lossy format
};

TEST(RowSpans, EverySourceRefusesASpanShorterThanARow) {
  const host_test::ScratchFolder folder;
  const rsimage::Image image = host_test::random_image(kWidth, kHeight, 11);
  // PPM stores no alpha, and the check of row 0 compares whole pixels, so this picture has to be
  // opaque to come back equal.
  const rsimage::Image opaque = host_test::random_image(kWidth, kHeight, 12, true);
  rsimage::write_image(folder / "rows.pam", image, rsimage::ImageFormat::pam);
  rsimage::write_image(folder / "rows.ppm", opaque, rsimage::ImageFormat::ppm);
  rsimage::write_image(folder / "rows.png", image, rsimage::ImageFormat::png);
  const host_test::PngFixture adam7{"RGBA 8 interlaced", PNG_COLOR_TYPE_RGBA, 8, false, true};
  const rsimage::Image interlaced = host_test::write_png_fixture(adam7, kWidth, kHeight, folder / "adam7.png");
  {
    // The block ends the sink's life after finish(), before the JPEG is opened for reading.
    rs::Context context(2);
    rsimage::ImageRowSource rows(opaque);
    rsimage::FileSink sink(folder / "rows.jpg");
    rsimage::encode_jpeg(context, rows, sink, {.quality = 100});
    sink.finish();
  }
  const SourceCase cases[] = {
      {"image in memory", [&] { return std::make_unique<rsimage::ImageRowSource>(image); }, &image},
      {"PAM", [&] { return rsimage::open_image_rows(folder / "rows.pam"); }, &image},
      {"PPM", [&] { return rsimage::open_image_rows(folder / "rows.ppm"); }, &opaque},
      {"PNG", [&] { return rsimage::open_image_rows(folder / "rows.png"); }, &image},
      {"interlaced PNG", [&] { return rsimage::open_image_rows(folder / "adam7.png"); }, &interlaced},
      {"JPEG", [&] { return rsimage::open_image_rows(folder / "rows.jpg"); }, nullptr},
  };
  for (const SourceCase& c : cases) {
    const std::unique_ptr<rsimage::RowSource> source = c.open();
    ASSERT_EQ(source->width(), kWidth) << c.what;
    // An empty span, a single pixel and one pixel too few, all on the same source: a refusal that
    // used up a row would show as wrong pixels in the read after the loop.
    for (size_t room : {size_t{0}, size_t{1}, size_t{kWidth - 1}}) {
      std::vector<Pixel> row(room);
      // For room 36 this is ": a row of 37 pixels does not fit a span of 36". It starts at the
      // colon because only this part is compared, whatever the source puts before it.
      const std::string want =
          ": a row of " + std::to_string(kWidth) + " pixels does not fit a span of " + std::to_string(room);
      try {
        source->read_row(row);
        ADD_FAILURE() << c.what << ": a span of " << room << " accepted";
      } catch (const rsimage::Error& error) {
        EXPECT_NE(std::string(error.what()).find(want), std::string::npos) << c.what << ": " << error.what();
      }
    }
    // Three marker pixels follow the row, so a decoder that fills the whole span instead of 37
    // pixels overwrites them.
    std::vector<Pixel> row(kWidth + 3, Pixel{1, 2, 3, 4});
    source->read_row(row);
    // The JPEG case has no exact pixels to compare, so it checks only that the read succeeds and
    // the marker survives.
    if (c.pixels) {
      for (uint32_t x = 0; x < kWidth; ++x) EXPECT_EQ(row[x], c.pixels->at(x, 0)) << c.what << " x " << x;
    }
    EXPECT_EQ(row[kWidth], (Pixel{1, 2, 3, 4})) << c.what << ": a longer span keeps what lies past the row";
  }
}

}  // namespace
