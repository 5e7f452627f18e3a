// Writing PNG in bands on the pool: every file decodes with libpng (a decoder we did not write) to exactly
// the image at every level, for any band height and thread count; its image data is one zlib stream with
// the right checksum; the bands lose nothing of what one stream would find; and the row filters and
// their choice agree with a plain reading of the format's definitions.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/png_filter.h"
#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;
using rsimage::Pixel;
using rsimage::PngWriteOptions;

// Rows of noise, gradients and flat runs, and rows that repeat the one 4 rows up, so that every filter
// wins somewhere and deflate finds matches across the bands.
Image test_image(uint32_t width, uint32_t height, bool opaque, uint64_t seed) {
  std::mt19937_64 random(seed);
  Image image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      Pixel& p = image.at(x, y);
      const uint32_t kind = (y / 3 + x / 64) % 4;
      if (y >= 4 && y % 5 != 0) {
        p = image.at(x, y - 4);
      } else if (kind == 0) {
        const uint64_t bits = random();
        p = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
      } else if (kind == 1) {
        p = {uint8_t(x * 3 + y), uint8_t(x + 2 * y), uint8_t(255 - x), uint8_t(128 + x)};
      } else {
        p = {uint8_t(kind * 40), 7, uint8_t(y), uint8_t(200)};
      }
      if (opaque) p.a = 255;
    }
  }
  return image;
}

std::vector<std::byte> written(const Image& image, const PngWriteOptions& options) {
  rsimage::VectorSink sink;
  rsimage::write_png(sink, image, options);
  return sink.bytes();
}

// The RGBA pixels that libpng decodes from a file, and whether the file holds alpha; fails the test on a
// decoder error.
Image decode_with_libpng(const std::vector<std::byte>& file, bool* has_alpha) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
    ADD_FAILURE() << "libpng: " << png.message;
    return image;
  }
  *has_alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  image = Image(png.width, png.height);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) ADD_FAILURE() << "libpng: " << png.message;
  png_image_free(&png);
  return image;
}

uint32_t big_endian(const std::byte* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// The file's chunks checked by their CRCs and the image data joined; then inflated whole by zlib as one
// stream, which must end exactly with the data, and whose Adler-32 must be that of what it inflates to.
// Returns the inflated bytes (the filtered rows), or nothing after a failure of the test.
std::optional<std::vector<uint8_t>> inflated_image_data(const std::vector<std::byte>& file, size_t expected) {
  std::vector<uint8_t> data;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big_endian(&file[at]);
    EXPECT_LE(at + 12 + length, file.size());
    if (at + 12 + length > file.size()) return std::nullopt;
    const auto* type = reinterpret_cast<const uint8_t*>(&file[at + 4]);
    EXPECT_EQ(crc32(0, type, length + 4), big_endian(&file[at + 8 + length])) << std::string(type, type + 4);
    if (std::memcmp(type, "IDAT", 4) == 0) data.insert(data.end(), type + 4, type + 4 + length);
    at += 12 + length;
  }
  std::vector<uint8_t> out(expected + 1);
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const uLong adler = stream.adler;
  inflateEnd(&stream);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
  out.erase(out.end() - stream.avail_out, out.end());
  EXPECT_EQ(out.size(), expected);
  if (result != Z_STREAM_END || data.size() < 4 || out.size() != expected) return std::nullopt;
  EXPECT_EQ(big_endian(reinterpret_cast<const std::byte*>(&data[data.size() - 4])), adler32(1, out.data(), static_cast<uInt>(out.size())));
  EXPECT_EQ(adler, adler32(1, out.data(), static_cast<uInt>(out.size())));
  return out;
}

TEST(PngWrite, DecodesToTheImageAtEveryLevelForAnyBandsAndThreads) {
  struct Case {
    uint32_t width, height;
    bool opaque;
    uint32_t band_rows;  // 0: the writer's choice
  };
  const Case cases[] = {
      {1, 1, true, 0},     {1, 40, false, 3},   {7, 5, true, 1},     {33, 17, false, 4},
      {3000, 60, true, 0},  // two bands of the writer's choosing, the second short
      {2000, 150, false, 0},
      {5, 3000, true, 700},  // the window reaches back over several bands
  };
  rs::Context one(1), many(4);
  for (const Case& c : cases) {
    const Image image = test_image(c.width, c.height, c.opaque, c.width * 31 + c.height);
    const size_t filtered = size_t{c.height} * (1 + size_t{c.width} * (c.opaque ? 3 : 4));
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.opaque ? " RGB" : " RGBA") +
                   ", bands of " + std::to_string(c.band_rows) + " rows, level " + std::to_string(level));
      PngWriteOptions options;
      options.compression = level;
      options.band_rows = c.band_rows;
      const std::vector<std::byte> alone = written(image, options);
      bool has_alpha = true;
      EXPECT_EQ(decode_with_libpng(alone, &has_alpha), image);
      EXPECT_EQ(has_alpha, !c.opaque);
      const std::optional<std::vector<uint8_t>> rows = inflated_image_data(alone, filtered);
      if (rows && level == 0) {
        for (size_t at = 0; at < filtered; at += filtered / c.height) EXPECT_EQ((*rows)[at], 0) << "a filter at level 0";
      }
      // The same bytes on one thread of a pool and on several.
      for (const rs::Context* context : {&one, &many}) {
        options.context = context;
        EXPECT_TRUE(written(image, options) == alone) << context->threads() << " threads";
      }
    }
  }
}

// A gray image of a gray source is written gray (and alpha), one of a palette source with its palette,
// in bands on several threads alike; libpng decodes each to the image.
TEST(PngWrite, GrayAndPaletteLayoutsDecodeToTheImageInBands) {
  rsimage::StoredForm gray;
  gray.gray = true;
  rsimage::StoredForm palette;
  for (int i = 0; i < 20; ++i) palette.palette.push_back({uint8_t(i * 13), uint8_t(255 - i * 7), uint8_t(i * i), uint8_t(i < 3 ? 128 : 255)});
  struct Case {
    const rsimage::StoredForm* like;
    bool opaque;
    int colour_type;  // of the file's header
  };
  const Case cases[] = {{&gray, true, 0}, {&gray, false, 4}, {&palette, false, 3}};
  rs::Context many(4);
  for (const Case& c : cases) {
    Image image = test_image(700, 500, c.opaque, 11);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      Pixel& p = image.pixels[i];
      if (c.like == &palette) p = palette.palette[(i * 7 + i / 700) % palette.palette.size()];
      else p.g = p.b = p.r;
    }
    PngWriteOptions options;
    options.like = *c.like;
    options.band_rows = 37;
    options.context = &many;
    const std::vector<std::byte> file = written(image, options);
    EXPECT_EQ(std::to_integer<int>(file.at(25)), c.colour_type);
    bool has_alpha = true;
    EXPECT_EQ(decode_with_libpng(file, &has_alpha), image);
  }
}

// Each band's piece starts with the 32 KiB before it as its dictionary: cut into many bands, an image
// whose rows repeat ones a little above them compresses as well as in one piece (without the
// dictionary each band would code its first rows afresh, a good deal larger).
TEST(PngWrite, BandsCompressAsWellAsOneStream) {
  const Image image = test_image(1000, 300, true, 5);
  PngWriteOptions whole;
  whole.band_rows = 300;
  PngWriteOptions bands = whole;
  bands.band_rows = 20;
  rs::Context context(4);
  bands.context = &context;
  const size_t one = written(image, whole).size(), cut = written(image, bands).size();
  EXPECT_LT(cut, one + one / 20) << one << " bytes in one piece";
}

TEST(PngWrite, ReportsRowsOnTheCallingThreadAndRefusesBadLevels) {
  const Image image = test_image(1000, 700, true, 9);
  rs::Context context(4);
  PngWriteOptions options;
  options.context = &context;
  options.band_rows = 50;
  std::vector<uint64_t> done;
  const std::thread::id caller = std::this_thread::get_id();
  rsimage::VectorSink sink;
  rsimage::write_png(sink, image, options, {}, [&](uint64_t rows, uint64_t total) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(total, 700u);
    done.push_back(rows);
  });
  EXPECT_EQ(done.size(), 14u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), 700u);

  host_test::ScratchFolder folder;
  for (const int level : {-1, 10}) {
    options.compression = level;
    rsimage::VectorSink nothing;
    try {
      rsimage::write_png(nothing, image, options);
      ADD_FAILURE() << "level " << level << " written";
    } catch (const rsimage::Error& error) {
      EXPECT_NE(std::string(error.what()).find("compression level " + std::to_string(level) + " is not one of 0 to 9"),
                std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(nothing.bytes().empty());
    EXPECT_THROW(rsimage::write_png(folder / "refused.png", image, options), rsimage::Error);
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.png"));
  }
}

// A sink that fails after some bytes: the failure comes out of write_png once, with every band's task
// let go, however many were waiting for room.
class FailingSink : public rsimage::ByteSink {
 public:
  explicit FailingSink(size_t room) : room_(room) {}
  void write(std::span<const std::byte> bytes) override {
    if (bytes.size() > room_) throw rsimage::Error("the disk is full");
    room_ -= bytes.size();
  }

 private:
  size_t room_;
};

TEST(PngWrite, AFailingSinkStopsTheBands) {
  const Image image = test_image(600, 900, false, 3);
  rs::Context context(4);
  PngWriteOptions options;
  options.context = &context;
  options.band_rows = 10;
  const size_t size = written(image, options).size();
  for (const size_t room : {size_t{0}, size_t{100}, size / 3, size - 20}) {
    FailingSink sink(room);
    EXPECT_THROW(rsimage::write_png(sink, image, options), rsimage::Error) << room;
  }
}

// The five filters and the choice among them, byte by byte as the format defines them.
uint8_t reference_filtered(rsimage::detail::PngFilter filter, const std::vector<uint8_t>& row,
                           const std::vector<uint8_t>& above, size_t i, unsigned pixel_bytes) {
  const int x = row[i], a = i >= pixel_bytes ? row[i - pixel_bytes] : 0, b = above[i],
            c = i >= pixel_bytes ? above[i - pixel_bytes] : 0;
  int predicted = 0;
  switch (filter) {
    case rsimage::detail::PngFilter::none: predicted = 0; break;
    case rsimage::detail::PngFilter::sub: predicted = a; break;
    case rsimage::detail::PngFilter::up: predicted = b; break;
    case rsimage::detail::PngFilter::average: predicted = (a + b) / 2; break;
    case rsimage::detail::PngFilter::paeth: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      break;
    }
  }
  return static_cast<uint8_t>(x - predicted);
}

rsimage::detail::PngFilter reference_choice(const std::vector<uint8_t>& row, const std::vector<uint8_t>& above,
                                            unsigned pixel_bytes) {
  int best = 0;
  uint64_t least = UINT64_MAX;
  for (int f = 0; f < 5; ++f) {
    uint64_t sum = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      const int v = static_cast<int8_t>(reference_filtered(rsimage::detail::PngFilter(f), row, above, i, pixel_bytes));
      sum += static_cast<uint64_t>(std::abs(v));
    }
    if (sum < least) least = sum, best = f;
  }
  return rsimage::detail::PngFilter(best);
}

TEST(PngFilters, AgreeWithTheDefinitionsAndChooseTheLeastSum) {
  using rsimage::detail::PngFilter;
  std::mt19937 random(11);
  const auto byte = [&] { return static_cast<uint8_t>(random()); };
  int chosen[5] = {};
  for (const unsigned pixel_bytes : {1u, 2u, 3u, 4u}) {
    for (const uint32_t pixels : {1u, 2u, 5u, 16u, 17u, 63u, 100u, 1001u}) {
      const size_t bytes = size_t{pixels} * pixel_bytes;
      // Rows made so that each filter leaves nothing (a row built from its own predictor), and plain
      // noise, over a noisy row above or the zeros above the first row.
      for (int made = -1; made < 5; ++made) {
        for (const bool first_row : {false, true}) {
          std::vector<uint8_t> above(bytes, 0), row(bytes);
          if (!first_row) std::generate(above.begin(), above.end(), byte);
          for (size_t i = 0; i < bytes; ++i) {
            row[i] = byte();
            if (made > 0 && i >= 2) row[i] = static_cast<uint8_t>(row[i] - reference_filtered(PngFilter(made), row, above, i, pixel_bytes));
            if (made == 0) row[i] = static_cast<uint8_t>(i % 2 ? 3 : 253);  // small as signed values
          }
          SCOPED_TRACE(std::to_string(pixels) + " pixels of " + std::to_string(pixel_bytes) + " bytes, made " +
                       std::to_string(made) + (first_row ? ", first row" : ""));
          for (int f = 0; f < 5; ++f) {
            std::vector<uint8_t> out(bytes), expected(bytes);
            rsimage::detail::apply_png_filter(PngFilter(f), row.data(), above.data(), bytes, pixel_bytes, out.data());
            for (size_t i = 0; i < bytes; ++i) expected[i] = reference_filtered(PngFilter(f), row, above, i, pixel_bytes);
            EXPECT_TRUE(out == expected) << "filter " << f;
          }
          const PngFilter choice = rsimage::detail::choose_png_filter(row.data(), above.data(), bytes, pixel_bytes);
          EXPECT_EQ(int(choice), int(reference_choice(row, above, pixel_bytes)));
          ++chosen[int(choice)];
        }
      }
    }
  }
  for (int f = 0; f < 5; ++f) EXPECT_GT(chosen[f], 0) << "filter " << f << " never chosen";
}

}  // namespace
