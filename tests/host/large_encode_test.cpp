// A PNG of 20000 x 20000 pixels (1.6 GB decoded) encodes to JPEG with memory for a stripe (or for the bands
// in flight, in restart mode), not the image:
// the PNG rows are read as the encoder asks for them. The PNG is written here row by row, and the JPEG is
// checked row by row with libjpeg-turbo, so neither side holds the image either.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <iostream>

#include <jpeglib.h>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

constexpr uint32_t kSide = 20000;

// A triangle wave, so the picture is smooth everywhere and compresses well.
uint8_t wave(uint32_t v) {
  const uint32_t t = v % 510;
  return static_cast<uint8_t>(t < 256 ? t : 509 - t);
}

rsimage::Pixel expected_pixel(uint32_t x, uint32_t y) { return {wave(x / 40), wave(y / 40), wave((x + y) / 80), 255}; }

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
};

bool write_rows(PngWriter& w, png_bytep row) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  png_set_compression_level(w.png, 1);
  png_set_IHDR(w.png, w.info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const rsimage::Pixel p = expected_pixel(x, y);
      row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
    }
    png_write_row(w.png, row);
  }
  png_write_end(w.png, nullptr);
  return true;
}

void write_large_png(const std::filesystem::path& path) {
  std::vector<png_byte> row(size_t{kSide} * 3);
  PngWriter w;
  w.file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(w.file, nullptr);
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  w.info = png_create_info_struct(w.png);
  const bool written = write_rows(w, row.data());
  png_destroy_write_struct(&w.png, &w.info);
  std::fclose(w.file);
  ASSERT_TRUE(written);
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void reader_error(j_common_ptr cinfo) {
  auto* reader = reinterpret_cast<JpegReader*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, reader->message);
  std::longjmp(reader->jump, 1);
}

// Decodes the stream row by row and returns the largest difference from the expected picture.
bool largest_error(JpegReader& r, std::FILE* file, JSAMPROW row, int& worst) {
  if (setjmp(r.jump)) return false;
  jpeg_stdio_src(&r.cinfo, file);
  jpeg_read_header(&r.cinfo, TRUE);
  r.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&r.cinfo);
  if (r.cinfo.output_width != kSide || r.cinfo.output_height != kSide) return false;
  while (r.cinfo.output_scanline < kSide) {
    const uint32_t y = r.cinfo.output_scanline;
    jpeg_read_scanlines(&r.cinfo, &row, 1);
    for (uint32_t x = 0; x < kSide; ++x) {
      const rsimage::Pixel e = expected_pixel(x, y);
      const JSAMPLE* p = row + 4 * x;
      worst = std::max({worst, std::abs(p[0] - e.r), std::abs(p[1] - e.g), std::abs(p[2] - e.b)});
    }
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The PNG is written once for the tests below.
class LargeEncode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new host_test::ScratchFolder;
    write_large_png(png());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::filesystem::path png() { return *folder_ / "large.png"; }
  static std::filesystem::path jpg() { return *folder_ / "large.jpg"; }

  // Encodes the PNG with `options`, checks the peak memory against `limit_mib` and the JPEG against the
  // picture.
  static void encode_and_check(const rsimage::EncodeOptions& options, long limit_mib, const char* what) {
    const long before = peak_kib();
    {
      rs::Context context;
      const auto rows = rsimage::open_image_rows(png());
      rsimage::FileSink sink(jpg());
      rsimage::encode_jpeg(context, *rows, sink, options);
      sink.finish();
    }
    const long peak = peak_kib();
    std::cout << "peak resident memory: " << peak / 1024 << " MiB (" << before / 1024
              << " MiB before encoding); decoded image: " << uint64_t{kSide} * kSide * 4 / (1 << 20)
              << " MiB; JPEG: " << std::filesystem::file_size(jpg()) / (1 << 20) << " MiB\n";
    RecordProperty("peak_resident_mib", static_cast<int>(peak / 1024));
    EXPECT_LT(peak, limit_mib * 1024) << what;

    JpegReader reader;
    reader.cinfo.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = reader_error;
    reader.cinfo.client_data = &reader;
    jpeg_create_decompress(&reader.cinfo);
    std::FILE* file = std::fopen(jpg().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<JSAMPLE> row(size_t{kSide} * 4);
    int worst = 0;
    const bool decoded = largest_error(reader, file, row.data(), worst);
    jpeg_destroy_decompress(&reader.cinfo);
    std::fclose(file);
    ASSERT_TRUE(decoded) << "libjpeg-turbo: " << reader.message;
    EXPECT_LE(worst, 12);
  }

  static host_test::ScratchFolder* folder_;
};

host_test::ScratchFolder* LargeEncode::folder_ = nullptr;

TEST_F(LargeEncode, TwentyThousandSquareEncodesWithinAStripesMemory) {
  encode_and_check({}, 256, "the encoder held far more than a stripe");
}

// In restart mode a few bands are in memory at a time, about one per thread, never the image.
TEST_F(LargeEncode, TwentyThousandSquareEncodesInBandsWithinTheBandsMemory) {
  encode_and_check({.restart_rows = 0}, 256, "the encoder held far more than the bands in flight");
}

}  // namespace
