// WebP, TIFF, HEIC and AVIF: our writers' files come back exact (lossless) or close (lossy WebP, checked
// with libwebp's own decoder), files made by libwebp, libtiff and libheif directly are read as they hold,
// metadata goes through, and damaged or hostile files and the pixel limit are refused with the file's
// name before the claimed image is allocated.
#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

// x265, which libheif encodes the HEIC fixtures with, keeps blocks of its own to the end of the process;
// libdav1d leaks a block on some AV1 data. Neither is the reader's memory.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\nleak:libdav1d.so\n"; }

namespace {

using host_test::ScratchFolder;
using rsimage::Image;
using rsimage::ImageFormat;
using rsimage::Metadata;
using rsimage::Pixel;

std::vector<std::byte> bytes_of(const std::string& text) {
  const auto* p = reinterpret_cast<const std::byte*>(text.data());
  return {p, p + text.size()};
}

// The smooth picture with a band of pixels of every alpha, each holding a colour of its own beneath.
Image translucent_image(uint32_t width, uint32_t height) {
  Image image = host_test::smooth_image(width, height);
  for (uint32_t y = 0; y < height / 3; ++y)
    for (uint32_t x = 0; x < width; ++x) image.at(x, y).a = static_cast<uint8_t>((x * 7 + y * 3) % 256);
  return image;
}

Image gray_image(uint32_t width, uint32_t height) {
  Image image = host_test::smooth_image(width, height);
  for (Pixel& p : image.pixels) p = {p.g, p.g, p.g, 255};
  return image;
}

std::vector<std::byte> written(ImageFormat format, const Image& image, const Metadata& metadata,
                               const std::function<void(rsimage::ByteSink&)>& write = {}) {
  rsimage::VectorSink sink;
  if (write)
    write(sink);
  else
    rsimage::write_image(sink, image, format, metadata);
  return sink.bytes();
}

Image read_back(const std::vector<std::byte>& bytes, Metadata* metadata = nullptr) {
  ScratchFolder folder;
  host_test::write_file(folder / "file", bytes);
  Metadata found;
  Image image = rsimage::read_image(folder / "file", {}, found);
  if (metadata) *metadata = found;
  return image;
}

double psnr(const Image& a, const Image& b) {
  double squares = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Pixel p = a.pixels[i], q = b.pixels[i];
    for (int d : {p.r - q.r, p.g - q.g, p.b - q.b}) squares += double(d) * d;
  }
  const double mean = squares / (3.0 * double(a.pixels.size()));
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// An image as libwebp's own decoder gives it.
Image libwebp_decoded(const std::vector<std::byte>& bytes) {
  int width = 0, height = 0;
  uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  EXPECT_NE(rgba, nullptr);
  if (!rgba) return {};
  Image image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  std::memcpy(image.pixels.data(), rgba, image.pixels.size() * 4);
  WebPFree(rgba);
  return image;
}

TEST(PhotoFormats, LosslessWritersGiveEveryPixelBack) {
  struct Case {
    const char* label;
    std::function<void(rsimage::ByteSink&, const Image&)> write;
  };
  const std::vector<Case> writers{
      {"webp lossless", [](auto& sink, const Image& i) { rsimage::write_webp(sink, i, {80, true}); }},
      {"tiff deflate", [](auto& sink, const Image& i) { rsimage::write_tiff(sink, i, rsimage::TiffCompression::deflate); }},
      {"tiff lzw", [](auto& sink, const Image& i) { rsimage::write_tiff(sink, i, rsimage::TiffCompression::lzw); }},
      {"tiff none", [](auto& sink, const Image& i) { rsimage::write_tiff(sink, i, rsimage::TiffCompression::none); }},
  };
  const std::vector<std::pair<const char*, Image>> images{
      {"random opaque", host_test::random_image(61, 37, 7, true)},
      {"random with alpha", host_test::random_image(61, 37, 8)},
      {"translucent", translucent_image(200, 90)},
      {"gray", gray_image(33, 20)},
  };
  for (const Case& writer : writers)
    for (const auto& [label, image] : images) {
      SCOPED_TRACE(std::string(writer.label) + ", " + label);
      const auto bytes = written(ImageFormat::png, image, {}, [&](rsimage::ByteSink& s) { writer.write(s, image); });
      EXPECT_EQ(read_back(bytes), image);
    }
  // write_image writes TIFF with deflate.
  const Image photo = host_test::smooth_image(40, 30);
  EXPECT_EQ(read_back(written(ImageFormat::tiff, photo, {})), photo);
  for (const auto& [name, format] : {std::pair{"a.WebP", ImageFormat::webp}, {"b.tif", ImageFormat::tiff},
                                     {"c.TIFF", ImageFormat::tiff}, {"d.heic", ImageFormat::heif},
                                     {"e.heif", ImageFormat::heif}, {"f.avif", ImageFormat::heif}})
    EXPECT_EQ(rsimage::format_from_extension(name), format) << name;
}

TEST(PhotoFormats, LossyWebpDecodesCloseToTheImage) {
  const Image image = translucent_image(320, 200);
  for (int quality : {50, 90}) {
    SCOPED_TRACE(quality);
    const auto bytes = written(ImageFormat::webp, image, {},
                               [&](rsimage::ByteSink& s) { rsimage::write_webp(s, image, {quality, false}); });
    // libwebp's own decoder sees what our reader gives.
    const Image theirs = libwebp_decoded(bytes);
    ASSERT_EQ(theirs.pixel_count(), image.pixel_count());
    EXPECT_EQ(read_back(bytes), theirs);
    EXPECT_GT(psnr(theirs, image), quality == 50 ? 30 : 38);
    int most_alpha_error = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i)
      most_alpha_error = std::max(most_alpha_error, std::abs(theirs.pixels[i].a - image.pixels[i].a));
    EXPECT_LE(most_alpha_error, 2);
  }
}

// Writers of fixtures straight through the libraries, as other programs write such files.
std::vector<std::byte> libwebp_lossless(const Image& image) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t*>(image.pixels.data()),
                                             static_cast<int>(image.width), static_cast<int>(image.height),
                                             static_cast<int>(image.width * 4), &out);
  std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
  WebPFree(out);
  return bytes;
}

// A TIFF written by libtiff: 16-bit RGB in tiles, uncompressed (layout 0) or with planes apart (1), the
// layouts that go through libtiff's RGBA interface, or 8-bit MINISWHITE gray in one strip (2); samples
// chosen so that their 8-bit value is exact.
std::vector<std::byte> libtiff_file(const Image& image, int layout, const std::filesystem::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  // Uncompressed contiguous tiles, which libtiff refuses to read but from a map of the file.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout == 0 ? COMPRESSION_NONE : COMPRESSION_LZW);
  if (layout == 2) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
    std::vector<uint8_t> row(image.width);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) row[x] = static_cast<uint8_t>(255 - image.at(x, y).g);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
  } else {
    const bool planar = layout == 1;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<uint16_t> tile(16 * 16 * 3);
    for (uint32_t ty = 0; ty < image.height; ty += 16)
      for (uint32_t tx = 0; tx < image.width; tx += 16)
        for (uint16_t plane = 0; plane < (planar ? 3 : 1); ++plane) {
          for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
              const Pixel p = image.at(std::min(tx + x, image.width - 1), std::min(ty + y, image.height - 1));
              const uint8_t c[3] = {p.r, p.g, p.b};
              for (int i = 0; i < 3; ++i)
                if (!planar)
                  tile[(y * 16 + x) * 3 + i] = static_cast<uint16_t>(c[i] * 257);
                else if (i == plane)
                  tile[y * 16 + x] = static_cast<uint16_t>(c[i] * 257);
            }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, plane);
        }
  }
  TIFFClose(tif);
  return host_test::read_file(path);
}

// A HEIC or AVIF written by libheif at a high quality, with the metadata.
std::vector<std::byte> libheif_file(const Image& image, heif_compression_format format, const Metadata& metadata) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, format, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image* picture = nullptr;
  heif_image_create(static_cast<int>(image.width), static_cast<int>(image.height), heif_colorspace_RGB,
                    heif_chroma_interleaved_RGB, &picture);
  heif_image_add_plane(picture, heif_channel_interleaved, static_cast<int>(image.width),
                       static_cast<int>(image.height), 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const Pixel p = image.at(x, y);
      uint8_t* out = plane + size_t(y) * size_t(stride) + x * 3;
      out[0] = p.r, out[1] = p.g, out[2] = p.b;
    }
  if (!metadata.icc.empty()) heif_image_set_raw_color_profile(picture, "prof", metadata.icc.data(), metadata.icc.size());
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(context, picture, encoder, nullptr, &handle).code, heif_error_Ok);
  if (!metadata.exif.empty())
    heif_context_add_exif_metadata(context, handle, metadata.exif.data(), static_cast<int>(metadata.exif.size()));
  if (!metadata.xmp.empty())
    heif_context_add_XMP_metadata(context, handle, metadata.xmp.data(), static_cast<int>(metadata.xmp.size()));
  std::vector<std::byte> bytes;
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* out = static_cast<std::vector<std::byte>*>(user);
                       out->insert(out->end(), static_cast<const std::byte*>(data), static_cast<const std::byte*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                     }};
  heif_context_write(context, &writer, &bytes);
  heif_image_handle_release(handle);
  heif_image_release(picture);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// A small ICC profile of RGB display pixels: a header and an empty tag table, enough for every format.
std::vector<std::byte> test_profile() {
  std::vector<std::byte> icc(132);
  icc[3] = std::byte{132};
  std::memcpy(icc.data() + 12, "mntrRGB XYZ ", 12);
  std::memcpy(icc.data() + 36, "acsp", 4);
  return icc;
}

Metadata test_metadata() {
  Metadata metadata;
  metadata.exif = host_test::exif_with_orientation(true, 6);
  metadata.xmp = bytes_of("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>");
  metadata.icc = test_profile();
  return metadata;
}

TEST(PhotoFormats, FilesOfTheLibrariesThemselvesAreReadAsTheyHold) {
  ScratchFolder folder;
  const Image photo = host_test::smooth_image(75, 50);
  // libwebp's simple encoder may change the colour under transparent pixels: its own decoder is the judge.
  const auto webp = libwebp_lossless(translucent_image(75, 50));
  EXPECT_EQ(read_back(webp), libwebp_decoded(webp));
  for (int layout : {0, 1, 2}) {
    SCOPED_TRACE(layout);
    const Image expected = layout == 2 ? gray_image(75, 50) : photo;
    EXPECT_EQ(read_back(libtiff_file(photo, layout, folder / "fixture.tif")), expected);
  }
  // A BigTIFF (64-bit offsets), big-endian.
  {
    TIFF* tif = TIFFOpen((folder / "big.tif").c_str(), "w8b");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, photo.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, photo.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    const Image translucent = translucent_image(75, 50);
    for (uint32_t y = 0; y < photo.height; ++y)
      TIFFWriteScanline(tif, const_cast<Pixel*>(translucent.row(y).data()), y, 0);
    TIFFClose(tif);
    EXPECT_EQ(rsimage::read_image(folder / "big.tif"), translucent);
  }
  for (heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(heif_have_decoder_for_format(format)) << "Debian's libheif decodes HEIC and AVIF";
    Metadata found;
    const Image decoded = read_back(libheif_file(photo, format, test_metadata()), &found);
    ASSERT_EQ(decoded.width, photo.width);
    ASSERT_EQ(decoded.height, photo.height);
    EXPECT_GT(psnr(decoded, photo), 30);
    // The rows come upright, as libheif applies the file's own turns: an EXIF orientation would turn them
    // again, so it is read as 1.
    Metadata upright = test_metadata();
    upright.exif = host_test::exif_with_orientation(true, 1);
    EXPECT_EQ(found, upright);
  }
}

TEST(PhotoFormats, MetadataGoesThroughEachFormat) {
  const Image image = host_test::smooth_image(30, 20);
  const Metadata metadata = test_metadata();
  Metadata found;
  read_back(written(ImageFormat::webp, image, metadata), &found);
  EXPECT_EQ(found, metadata);
  // A TIFF keeps the profile, the XMP packet and the orientation, which comes back as an EXIF block of
  // that tag alone; the rest of the EXIF block is not written.
  read_back(written(ImageFormat::tiff, image, metadata), &found);
  EXPECT_EQ(found.icc, metadata.icc);
  EXPECT_EQ(found.xmp, metadata.xmp);
  EXPECT_EQ(rsimage::exif_orientation(found.exif), 6);
  EXPECT_EQ(found.exif.size(), 26u);
  // Stored rows come as stored, whatever the layout: the orientation turns them only when asked.
  ScratchFolder folder;
  for (int layout : {0, 2}) {
    SCOPED_TRACE(layout);
    const Image photo = host_test::smooth_image(20, 12);
    std::vector<std::byte> tiff = libtiff_file(photo, layout, folder / "turned.tif");
    TIFF* tif = TIFFOpen((folder / "turned.tif").c_str(), "r+");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);
    const Image read = rsimage::read_image(folder / "turned.tif", {}, found);
    EXPECT_EQ(read, layout == 2 ? gray_image(20, 12) : photo);
    EXPECT_EQ(rsimage::exif_orientation(found.exif), 3);
  }
}

// A file of the format, made by our writer, and what the reader must say of it damaged.
struct Damage {
  const char* label;
  std::vector<std::byte> bytes;
  const char* message;
};

std::vector<std::byte> cut(std::vector<std::byte> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A little-endian TIFF of one 8-bit gray strip, deflated, claiming `width` x `height`, whose strip is
// said to be `stored` bytes long, of which `present` follow.
std::vector<std::byte> tiff_claiming(uint32_t width, uint32_t height, uint32_t stored, uint32_t present) {
  std::string t("II*\0\x08\0\0\0", 8);
  const auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  const auto u32 = [&](uint32_t v) { return u16(v & 0xffff) + u16(v >> 16); };
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    return u16(tag) + u16(type) + u32(1) + (type == 3 ? u16(value) + u16(0) : u32(value));
  };
  const uint32_t data_at = 8 + 2 + 9 * 12 + 4;
  t += u16(9) + entry(256, 4, width) + entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, 8) +
       entry(262, 3, 1) + entry(273, 4, data_at) + entry(277, 3, 1) + entry(278, 4, height) + entry(279, 4, stored) +
       u32(0);
  t += std::string(present, '\x78');
  return bytes_of(t);
}

// A lossless WebP whose header claims `side` x `side` pixels, followed by `tail` bytes of nothing.
std::vector<std::byte> webp_claiming(uint32_t side, size_t tail) {
  const uint32_t bits = (side - 1) | (side - 1) << 14;
  std::string vp8l = std::string("\x2f", 1) + std::string{char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)} +
                     std::string(tail, '\0');
  const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  if (vp8l.size() % 2) vp8l += '\0';
  const std::string chunk = "VP8L" + u32(static_cast<uint32_t>(vp8l.size())) + vp8l;
  return bytes_of("RIFF" + u32(static_cast<uint32_t>(4 + chunk.size())) + "WEBP" + chunk);
}

TEST(PhotoFormats, DamagedAndHostileFilesAreRefusedWithTheirName) {
  ScratchFolder folder;
  const Image image = host_test::smooth_image(64, 64);
  const auto webp = written(ImageFormat::webp, image, {});
  const auto lossless = written(ImageFormat::webp, image, {}, [&](auto& s) { rsimage::write_webp(s, image, {80, true}); });
  const auto tiff = written(ImageFormat::tiff, image, {}, [&](auto& s) { rsimage::write_tiff(s, image, rsimage::TiffCompression::none); });
  const auto heic = libheif_file(image, heif_compression_HEVC, {});
  const std::vector<Damage> cases{
      {"WebP cut after its first chunk's header", cut(webp, 20), "truncated WebP: the data ends after 20 of its"},
      {"WebP cut short", cut(webp, webp.size() / 2), "truncated WebP: the data ends after"},
      {"lossless WebP cut short", cut(lossless, lossless.size() - 10), "truncated WebP"},
      {"WebP claiming 16383 x 16383 in 60 bytes", webp_claiming(16383, 40), "corrupt WebP"},
      {"TIFF whose strip runs past the end", tiff_claiming(100, 100, 10000, 500),
       "truncated TIFF: the data ends before its strip 1 of 1"},
      {"TIFF cut before its directory", cut(tiff, tiff.size() - 300), "corrupt TIFF: Can not read TIFF directory count"},
      {"TIFF claiming 30000 x 30000 in 2 KiB", tiff_claiming(30000, 30000, 2000, 2000),
       "corrupt TIFF: its strips hold 2000 bytes, too few for the 900000000 bytes"},
      {"HEIC cut short", cut(heic, heic.size() / 2), "HEIF"},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.label);
    host_test::write_file(folder / "bad", damage.bytes);
    try {
      rsimage::read_image(folder / "bad");
      ADD_FAILURE() << "read";
    } catch (const rsimage::Error& error) {
      EXPECT_NE(std::string(error.what()).find((folder / "bad").string() + ": "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos) << error.what();
    }
  }
}

TEST(PhotoFormats, ThePixelLimitRefusesEachFormatFromItsHeader) {
  ScratchFolder folder;
  const Image image = host_test::smooth_image(40, 25);
  const std::vector<std::pair<const char*, std::vector<std::byte>>> files{
      {"webp", written(ImageFormat::webp, image, {})},
      {"tiff", written(ImageFormat::tiff, image, {})},
      {"heic", libheif_file(image, heif_compression_HEVC, {})},
      {"avif", libheif_file(image, heif_compression_AV1, {})},
  };
  rsimage::ReadOptions options;
  options.max_pixels = 999;
  options.limit_name = "the test's limit";
  for (const auto& [label, bytes] : files) {
    SCOPED_TRACE(label);
    host_test::write_file(folder / label, bytes);
    EXPECT_EQ(rsimage::open_image_rows(folder / label)->width(), 40u);
    try {
      rsimage::open_image_rows(folder / label, options);
      ADD_FAILURE() << "opened";
    } catch (const rsimage::Error& error) {
      EXPECT_NE(std::string(error.what()).find("claims 40 x 25 pixels, more than the limit of 999 (the test's limit)"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(PhotoFormats, WritersRefuseWhatTheFormatCannotHold) {
  ScratchFolder folder;
  const Image wide(rsimage::kMaxWebpSide + 1, 1);
  host_test::expect_refused({
      {"a WebP wider than 16383", [&] { rsimage::write_image(folder / "wide.webp", wide, ImageFormat::webp); },
       "16384 x 1 pixels is too large for WebP (at most 16383 on a side)"},
      {"HEIF output", [&] { rsimage::write_image(folder / "out.heic", Image(2, 2), ImageFormat::heif); },
       "HEIC and AVIF are read only"},
      {"a WebP quality above 100",
       [&] {
         rsimage::VectorSink sink;
         rsimage::write_webp(sink, Image(2, 2), {101, false});
       },
       "WebP quality 101 is out of range (0 to 100)"},
  });
  EXPECT_FALSE(std::filesystem::exists(folder / "wide.webp"));
  EXPECT_FALSE(std::filesystem::exists(folder / "out.heic"));
}

}  // namespace
