// Reading and writing image files: every PNG colour type and bit depth, JPEG written by libjpeg-turbo,
// PPM and PAM both ways, and every failure reported with the file's name.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include <jpeglib.h>

#include "host_test_support.h"
#include "png_fixtures.h"
#include "rsimage/rsimage.h"

namespace {

using namespace std::string_literals;
using host_test::ScratchFolder;
using rsimage::Image;
using rsimage::ImageFormat;

// Copies by size, so zero bytes inside the text survive. That is also why callers write binary
// samples as ""s literals.
std::vector<std::byte> bytes_of(const std::string& text) {
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

TEST(ImageFiles, ReadsEveryPngColourTypeAndBitDepthAsRgba) {
  ScratchFolder folder;
  for (const host_test::PngFixture& fixture : host_test::png_fixtures()) {
    SCOPED_TRACE(fixture.label);
    const auto path = folder / "fixture.png";
    // The fixture writer returns the RGBA pixels that its file stands for. Each pass writes over
    // the same file.
    const Image expected = host_test::write_png_fixture(fixture, 11, 7, path);
    EXPECT_EQ(rsimage::read_image(path), expected);
    // Row by row gives the same rows.
    const auto rows = rsimage::open_image_rows(path);
    ASSERT_EQ(rows->width(), 11u);
    ASSERT_EQ(rows->height(), 7u);
    // Exactly one row wide and reused for each row, which is how read_row is meant to be fed.
    std::vector<rsimage::Pixel> row(11);
    for (uint32_t y = 0; y < 7; ++y) {
      rows->read_row(row);
      ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.row(y).begin())) << "row " << y;
    }
  }
}

// A JPEG written by libjpeg-turbo at quality 100 from rows of `components` samples (the default error
// handler is enough for a writer of fixtures).
std::vector<std::byte> libjpeg_stream(const uint8_t* samples, uint32_t width, uint32_t height, int components,
                                      J_COLOR_SPACE space) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // A null buffer and a size of 0 make jpeg_mem_dest allocate with malloc and grow as needed,
  // hence the std::free at the end.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults are derived from the input colour space, so that is set before them, and the
  // quality after them, because they would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    // The size_t makes the offset 64-bit on a 64-bit host before it is multiplied. The cast only
    // satisfies the interface, which takes non-const rows but does not write to them.
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t{cinfo.next_scanline} * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes and stores the final pointer and size, so neither may be used
  // before this.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::byte> bytes(size);
  std::memcpy(bytes.data(), out, size);
  std::free(out);
  return bytes;
}

// The image as a colour JPEG, or its green component as a gray one.
std::vector<std::byte> libjpeg_stream(const Image& image, bool gray) {
  if (!gray)
    return libjpeg_stream(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width, image.height, 4, JCS_EXT_RGBA);
  std::vector<uint8_t> greens;
  for (const rsimage::Pixel& p : image.pixels) greens.push_back(p.g);
  return libjpeg_stream(greens.data(), image.width, image.height, 1, JCS_GRAYSCALE);
}

TEST(ImageFiles, ReadsColourAndGrayJpeg) {
  ScratchFolder folder;
  const Image image = host_test::smooth_image(37, 21);
  for (const bool gray : {false, true}) {
    SCOPED_TRACE(gray ? "gray" : "colour");
    const std::vector<std::byte> stream = libjpeg_stream(image, gray);
    host_test::write_file(folder / "in.jpg", stream);
    const Image read = rsimage::read_image(folder / "in.jpg");
    // The reader must agree with libjpeg-turbo bit for bit; the looser comparison with the source
    // picture below would miss small deviations, but shows that the stream held the right picture
    // at all.
    EXPECT_EQ(read, host_test::decode_jpeg(stream));
    for (const rsimage::Pixel& p : read.pixels) {
      ASSERT_EQ(p.a, 255);
      ASSERT_TRUE(!gray || (p.r == p.g && p.g == p.b));
    }
    Image expected = image;
    if (gray) {
      // A gray file carries only the green samples, so all three colours of the expected picture
      // become green.
      for (rsimage::Pixel& p : expected.pixels) p.r = p.b = p.g;
    }
    // libjpeg-turbo subsamples the colour by default.
    EXPECT_LE(host_test::max_difference(read, expected), gray ? 2 : 10);
  }
}

// Four-component JPEG: libjpeg-turbo marks CMYK files with the Adobe segment, whose convention stores the
// inks inverted, so each colour is the stored component times the stored black, over 255.
TEST(ImageFiles, ReadsCmykJpeg) {
  ScratchFolder folder;
  const uint32_t width = 16, height = 8;
  std::vector<uint8_t> inks(size_t{width} * height * 4);
  // The repeating pattern is 60, 100, 140, 200, one flat colour over the whole picture, so
  // compression has no detail to lose and a tolerance of 2 is enough.
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<uint8_t>(i % 4 == 3 ? 200 : 60 + 40 * (i % 4));
  const std::vector<std::byte> stream = libjpeg_stream(inks.data(), width, height, 4, JCS_CMYK);
  host_test::write_file(folder / "cmyk.jpg", stream);
  const Image read = rsimage::read_image(folder / "cmyk.jpg");
  // Components 60, 100, 140 with black 200 give 47, 78, 110.
  for (const rsimage::Pixel& p : read.pixels) {
    ASSERT_NEAR(p.r, 47, 2);
    ASSERT_NEAR(p.g, 78, 2);
    ASSERT_NEAR(p.b, 110, 2);
    ASSERT_EQ(p.a, 255);
  }
}

TEST(ImageFiles, ReadsNetpbmVariants) {
  ScratchFolder folder;
  struct Case {
    const char* label;
    std::string bytes;
    Image expected;
  };
  // The height follows from the number of pixels, which must therefore be a multiple of the width.
  const auto image = [](std::initializer_list<rsimage::Pixel> pixels, uint32_t width) {
    Image result(width, static_cast<uint32_t>(pixels.size()) / width);
    std::copy(pixels.begin(), pixels.end(), result.pixels.begin());
    return result;
  };
  // Samples are scaled from 0..maxval to 0..255 with rounding: 7 of 15 gives 119, and the 16-bit
  // 0x8000 gives 127.5 and a little, so 128. Samples of two bytes have the high byte first.
  // Variants without an alpha channel read as alpha 255, and gray ones repeat their sample in all
  // three colours.
  const Case cases[] = {
      {"P6 with comments", std::string("P6\n# made by hand\n2 1 # size\n255\n") + "\x01\x02\x03\xfa\xfb\xfc"s,
       image({{1, 2, 3, 255}, {250, 251, 252, 255}}, 2)},
      {"P6 16-bit", std::string("P6 1 1 65535\n") + "\xff\xff\x80\x00\x00\x00"s, image({{255, 128, 0, 255}}, 1)},
      {"P6 maxval 15", std::string("P6 2 1 15\n") + "\x0f\x00\x07\x01\x02\x03"s, image({{255, 0, 119, 255}, {17, 34, 51, 255}}, 2)},
      {"PAM RGB_ALPHA", std::string("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") + "\x01\x02\x03\x04\x05\x06\x07\x08"s,
       image({{1, 2, 3, 4}, {5, 6, 7, 8}}, 1)},
      {"PAM RGB", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") + "\x01\x02\x03\x04\x05\x06"s,
       image({{1, 2, 3, 255}, {4, 5, 6, 255}}, 2)},
      {"PAM GRAYSCALE", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n") + "\x09\xf0"s,
       image({{9, 9, 9, 255}, {240, 240, 240, 255}}, 2)},
      {"PAM GRAYSCALE_ALPHA 16-bit", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") + "\x10\x10\xff\xff"s,
       image({{16, 16, 16, 255}}, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All variants share one neutral name, so the reader has to tell P6 from P7 by the contents.
    host_test::write_file(folder / "in.pnm", bytes_of(c.bytes));
    EXPECT_EQ(rsimage::read_image(folder / "in.pnm"), c.expected);
  }
}

TEST(ImageFiles, WrittenFilesReadBackTheSame) {
  ScratchFolder folder;
  const Image translucent = host_test::random_image(17, 9, 21);
  const Image opaque = host_test::random_image(17, 9, 22, true);
  // PPM stores no alpha, so a translucent image written to it comes back opaque with its colours
  // unchanged.
  Image without_alpha = translucent;
  for (rsimage::Pixel& p : without_alpha.pixels) p.a = 255;
  struct Case {
    const char* name;
    ImageFormat format;
    // References to the named images above, which outlive the loop; a temporary bound here would
    // be gone once the list has been built.
    const Image& image;
    const Image& expected;
  };
  for (const Case& c : {Case{"a.png", ImageFormat::png, translucent, translucent},
                        Case{"b.png", ImageFormat::png, opaque, opaque},
                        Case{"c.pam", ImageFormat::pam, translucent, translucent},
                        Case{"d.ppm", ImageFormat::ppm, translucent, without_alpha}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rsimage::format_from_extension(c.name), c.format);
    rsimage::write_image(folder / c.name, c.image, c.format);
    EXPECT_EQ(rsimage::read_image(folder / c.name), c.expected);
  }
  // An opaque image goes to PNG without an alpha channel.
  std::ifstream png(folder / "b.png", std::ios::binary);
  // Byte 25 is the colour type: 8 bytes of signature, 4 of length, 4 of chunk type, 4 each of
  // width and height, and 1 of bit depth come before it.
  char header[26];
  png.read(header, sizeof header);
  EXPECT_EQ(header[25], PNG_COLOR_TYPE_RGB);
  // Extensions match whatever their case, and an unknown one gives no format rather than an error.
  EXPECT_EQ(rsimage::format_from_extension("x.JPEG"), ImageFormat::jpeg);
  EXPECT_EQ(rsimage::format_from_extension("x.gif"), std::nullopt);
}

// The PNG signature and a valid header chunk of an RGBA image of the given size, with no data after them.
std::vector<std::byte> png_header(uint32_t width, uint32_t height) {
  // The chunk type is kept together with the data because the checksum covers both, but not the
  // length ahead of them.
  std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
  for (const uint32_t side : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(side >> shift));
  // Bit depth 8, RGBA, then the compression, filter and interlace methods, all 0. With the two
  // sides that makes the 13 bytes announced as the length below.
  chunk.insert(chunk.end(), {8, PNG_COLOR_TYPE_RGBA, 0, 0, 0});
  const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  file.insert(file.end(), chunk.begin(), chunk.end());
  // PNG numbers are big-endian, so the highest byte goes first.
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(crc >> shift));
  std::vector<std::byte> bytes(file.size());
  std::memcpy(bytes.data(), file.data(), file.size());
  return bytes;
}

// Opens the file and reads it to its last row, so a fault is caught whether it shows on opening or
// only further in. The closing text makes a file that reads well fail the comparison visibly.
std::string read_error(const std::filesystem::path& path) {
  try {
    const auto rows = rsimage::open_image_rows(path);
    std::vector<rsimage::Pixel> row(rows->width());
    for (uint32_t y = 0; y < rows->height(); ++y) rows->read_row(row);
  } catch (const rsimage::Error& error) {
    return error.what();
  }
  return "read without error";
}

TEST(ImageFiles, NamesTheFileAndTheFaultOfEveryBadInput) {
  ScratchFolder folder;
  const Image image = host_test::smooth_image(40, 30);
  rsimage::write_image(folder / "good.png", image, ImageFormat::png);
  const std::vector<std::byte> png = host_test::read_file(folder / "good.png");
  const std::vector<std::byte> jpeg = libjpeg_stream(image, false);
  // Takes the bytes by value, so the good file stays whole for the next case; the same holds for
  // flipped.
  const auto cut = [](std::vector<std::byte> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const auto flipped = [](std::vector<std::byte> bytes, size_t at) {
    // XOR with a nonzero value is certain to change each byte it touches, and the second condition
    // stops at the end of a short file.
    for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) bytes[i] ^= std::byte{0x5a};
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    const char* message;
  };
  // Each message starts with the case's file name and may stop early where the rest is the
  // decoder's own wording. In cut.ppm a row takes 4 x 3 = 12 bytes and only 3 are there, so the
  // data ends in row 1. The side limit 16777216 is 1 << 24, which 20000000 and 1 << 25 = 33554432
  // both exceed.
  const Case cases[] = {
      {"empty.png", {}, "empty.png: the file is empty, not an image"},
      {"text.png", bytes_of("hello, not a picture\n"), "text.png: not an image of a known format (PNG, JPEG, binary PPM or PAM, WebP, TIFF, HEIC or AVIF)"},
      {"cut.png", cut(png, png.size() / 2), "cut.png: truncated PNG: the data ends early"},
      {"bad.png", flipped(png, png.size() / 2), "bad.png: corrupt PNG: "},
      {"cut.jpg", cut(jpeg, jpeg.size() / 2), "cut.jpg: truncated JPEG: the data ends early"},
      {"bad.jpg", flipped(jpeg, 20), "bad.jpg: corrupt JPEG: "},
      {"cut.ppm", bytes_of("P6 4 4 255\n\x01\x02\x03"s), "cut.ppm: truncated image: the data ends in row 1 of 4"},
      {"size.ppm", bytes_of("P6 4 x 255\n"), "size.ppm: corrupt header: the height \"x\" is not a number from 1 to"},
      {"zero.ppm", bytes_of("P6 0 4 255\n"), "zero.ppm: corrupt header: the width \"0\""},
      {"header.ppm", bytes_of("P6 4 "), "header.ppm: truncated header: the data ends early"},
      {"depth.pam", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n"), "depth.pam: corrupt header: a PAM header needs WIDTH, HEIGHT, DEPTH and MAXVAL"},
      {"type.pam", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), "type.pam: corrupt header: TUPLTYPE RGB_ALPHA has depth 4, not 3"},
      {"wide.ppm", bytes_of("P6 20000000 1 255\n"), "wide.ppm: image too large: 20000000 x 1 pixels; at most 16777216 on a side"},
      {"wide.png", png_header(1u << 25, 1), "wide.png: image too large: more than 16777216 pixels on a side"},
      {"sample.pam", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nENDHDR\n\x0a"s), "sample.pam: corrupt image: a sample of 10 exceeds the maximum 9"},
  };
  for (const Case& c : cases) {
    host_test::write_file(folder / c.name, c.bytes);
    const std::string message = read_error(folder / c.name);
    // Joining the folder and the message gives the full path followed by the fault, and position 0
    // requires the error to begin with it.
    EXPECT_EQ(message.find((folder / c.message).string()), 0u) << message;
  }
  EXPECT_EQ(read_error(folder / "missing.png"), (folder / "missing.png").string() + ": cannot open: No such file or directory");
  // A whole-image read refuses what cannot be held before allocating it.
  host_test::write_file(folder / "huge.ppm", bytes_of("P6 16000000 16000000 255\n"));
  try {
    rsimage::read_image(folder / "huge.ppm");
    ADD_FAILURE() << "huge.ppm read";
  } catch (const rsimage::Error& error) {
    EXPECT_NE(std::string(error.what()).find("huge.ppm: the image is 16000000 x 16000000 pixels ("), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("MiB decoded), more than this machine's memory"), std::string::npos);
  }
  EXPECT_EQ(read_error(folder.path()), folder.path().string() + ": cannot open: it is a folder, not a file");
}

// A header's claim is judged when the file is opened, before anything is allocated for its rows: against
// the pixel limit, and, for data that cannot be there (raw samples shorter than a regular file, PNG image
// data too short to inflate to the rows), as the truncation that reading would meet.
TEST(ImageFiles, RefusesClaimsOnOpening) {
  ScratchFolder folder;
  // `png` followed by an image data chunk of `size` bytes.
  const auto with_image_data = [](std::vector<std::byte> png, uint32_t size) {
    std::vector<uint8_t> chunk = {'I', 'D', 'A', 'T'};
    // Filler rather than a deflate stream. That enough.png still opens shows that opening weighs
    // the length of the data and does not decode it.
    chunk.insert(chunk.end(), size, 0x5a);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
    const auto push_word = [&](uint32_t word) {
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::byte{static_cast<uint8_t>(word >> shift)});
    };
    // The length counts the data alone, so it is `size` and not chunk.size(), which includes the
    // four letters of the type.
    push_word(size);
    for (const uint8_t c : chunk) png.push_back(std::byte{c});
    push_word(crc);
    return png;
  };
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    uint64_t max_pixels;
    const char* message;  // nullptr: the file opens
  };
  // The header and exactly the 4 x 4 x 3 = 48 sample bytes that it promises.
  const std::string four_by_four = "P6 4 4 255\n" + std::string(48, '\x10');
  // The limit is inclusive: 16 pixels open under 16 and are refused under 15. In rows.pam a row is
  // 2 x 4 = 8 bytes, so 20 bytes end halfway through row 3. In enough.png each of the 64 rows
  // inflates to 256 bytes and a filter byte, 16448 in all, which 16 bytes at 1032 to 1 can just
  // reach (16512). The JPEG has 40 x 30 = 1200 pixels, one over its limit.
  const Case cases[] = {
      {"short.ppm", bytes_of("P6 4 4 255\n\x01\x02\x03"s), 16, "short.ppm: truncated image: the data ends in row 1 of 4"},
      {"rows.pam", bytes_of("P7\nWIDTH 2\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nENDHDR\n" + std::string(20, '\x01')), 6,
       "rows.pam: truncated image: the data ends in row 3 of 3"},
      {"whole.ppm", bytes_of(four_by_four), 16, nullptr},
      {"limit.ppm", bytes_of(four_by_four), 15, "limit.ppm: the image claims 4 x 4 pixels, more than the limit of 15 (the limit)"},
      // 4096 rows of 16 KiB need far more than 1032 times the 9 bytes of image data present.
      {"short.png", with_image_data(png_header(4096, 4096), 9), 1u << 24, "short.png: truncated PNG: the data ends early"},
      {"enough.png", with_image_data(png_header(64, 64), 16), 4096, nullptr},
      {"limit.png", with_image_data(png_header(64, 64), 16), 4095, "limit.png: the image claims 64 x 64 pixels, more than the limit of 4095 (the limit)"},
      {"limit.jpg", libjpeg_stream(host_test::smooth_image(40, 30), false), 1199, "limit.jpg: the image claims 40 x 30 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_test::write_file(folder / c.name, c.bytes);
    // The name given to the limit is what the message shows in parentheses.
    const rsimage::ReadOptions options{.max_pixels = c.max_pixels, .limit_name = "the limit"};
    try {
      rsimage::open_image_rows(folder / c.name, options);
      EXPECT_EQ(c.message, nullptr) << "opened";
    } catch (const rsimage::Error& error) {
      // Stops here if the file should have opened, because the next line builds a path from the
      // message and cannot take a null one.
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()).find((folder / c.message).string()), 0u) << error.what();
    }
  }
}

// A large image is read whole through its first rows, held apart until they have arrived, and then the
// rest: every row lands in its place on both sides of that step.
TEST(ImageFiles, ReadsALargeImageWholeThroughItsFirstRows) {
  ScratchFolder folder;
  // A decoded row is 4096 x 4 bytes = 16 KiB, so 16 MiB are 1024 rows and 6 more are left for the
  // second step.
  constexpr uint32_t kWidth = 4096, kHeight = 1030;  // the first 16 MiB hold 1024 rows
  // Left unfilled because the loop below sets every pixel.
  Image expected = Image::uninitialised(kWidth, kHeight);
  std::string ppm = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Red and green repeat after 256 columns or rows, so blue mixes in the higher bits. Rows 0
      // and 1024 have the same green, but at x = 0 their blue is 0 and 4, so a row landing 1024
      // places off is noticed.
      const rsimage::Pixel p{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x >> 8) ^ (y >> 8)), 255};
      expected.at(x, y) = p;
      ppm += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
    }
  host_test::write_file(folder / "large.ppm", bytes_of(ppm));
  // Compared inside EXPECT_TRUE so that a mismatch reports just false instead of trying to print
  // the images.
  EXPECT_TRUE(rsimage::read_image(folder / "large.ppm") == expected);
}

TEST(ImageFiles, ReportsOutputThatCannotBeWritten) {
  const Image image(2, 2);
  try {
    rsimage::write_image("/nonexistent-folder/out.png", image, ImageFormat::png);
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const rsimage::Error& error) {
    EXPECT_STREQ(error.what(), "/nonexistent-folder/out.png: cannot write: directory '/nonexistent-folder' does not exist");
  }
  // This device accepts being opened and then fails writes for lack of space. It does not exist on
  // every system, hence the check. The image is tiny, so a buffered writer may meet the error only
  // when it flushes, and that must be reported as well.
  if (std::filesystem::exists("/dev/full")) {
    try {
      rsimage::write_image("/dev/full", image, ImageFormat::pam);
      ADD_FAILURE() << "a full device took the image";
    } catch (const rsimage::Error& error) {
      EXPECT_STREQ(error.what(), "/dev/full: cannot write: No space left on device");
    }
  }
}

// No format holds an image without pixels (the readers refuse a side of 0): such an image is refused in
// every format, and to a file before the file is made.
TEST(ImageFiles, RefusesToWriteAnImageWithoutPixels) {
  ScratchFolder folder;
  for (const auto& [format, name] : {std::pair{ImageFormat::png, "PNG"}, {ImageFormat::ppm, "PPM"}, {ImageFormat::pam, "PAM"}}) {
    // Both sides zero, then each side alone, since either one is enough to leave no pixels.
    for (const Image& empty : {Image(0, 0), Image(0, 3), Image(3, 0)}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(empty.width) + " x " + std::to_string(empty.height));
      // Kept in a named string because Refusal stores only a pointer to the text, which has to
      // stay valid until expect_refused returns.
      const std::string needs = std::string(": a ") + name + " image needs at least one pixel";
      rsimage::VectorSink sink;
      const std::filesystem::path path = folder / "out";
      host_test::expect_refused({{"to a sink", [&] { rsimage::write_image(sink, empty, format); }, needs.c_str()},
                                 {"to a file", [&] { rsimage::write_image(path, empty, format); }, needs.c_str()}});
      // Refusing is not enough: neither the sink nor the folder may hold any trace of the attempt,
      // such as a header without rows.
      EXPECT_TRUE(sink.bytes().empty());
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

}  // namespace
