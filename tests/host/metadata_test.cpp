// Metadata at the byte level: the JPEG segments that carry it, its way through encode_jpeg and back
// through the readers, and the EXIF orientation tag read and edited in either byte order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using host_test::exif_with_orientation;
using rsimage::Metadata;

std::vector<std::byte> bytes_of(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return {begin, begin + text.size()};
}

std::vector<std::byte> pattern(size_t size) {
  std::vector<std::byte> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = std::byte(i * 31 + (i >> 9));
  return out;
}

// A profile's bytes whose header names `space` as the colour space of the pixels.
std::vector<std::byte> profile(size_t size, const char* space = "RGB ") {
  std::vector<std::byte> out = pattern(size);
  for (int i = 0; i < 4; ++i) out[16 + i] = std::byte(space[i]);
  return out;
}

// A monitor RGB profile of `size` bytes that libpng takes as valid: the header, a white point and a private
// tag that fills the rest with a pattern.
std::vector<std::byte> valid_profile(uint32_t size) {
  const auto u32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string header(128, '\0');
  header.replace(0, 4, u32(size));
  header.replace(8, 4, u32(0x02100000));
  header.replace(12, 12, "mntrRGB XYZ ");
  header.replace(36, 4, "acsp");
  header.replace(68, 12, u32(0xf6d6) + u32(0x10000) + u32(0xd32d));  // D50
  const uint32_t white = 128 + 4 + 2 * 12, filler = white + 20;
  std::string text = header + u32(2) + "wtpt" + u32(white) + u32(20) + "zzzz" + u32(filler) + u32(size - filler);
  text += "XYZ " + std::string(4, '\0') + u32(0xf6d6) + u32(0x10000) + u32(0xd32d);
  std::vector<std::byte> out = bytes_of(text);
  const std::vector<std::byte> rest = pattern(size - out.size());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string write_temp(const std::vector<std::byte>& bytes, const std::string& name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path.string();
}

TEST(Metadata, SegmentsGoInOrderWithTheProfileSplitIntoNumberedChunks) {
  Metadata metadata{bytes_of(std::string("MM\0*exif", 8)), bytes_of("<x:xmpmeta/>"), pattern(2 * rsimage::kIccChunkBytes + 10)};
  const std::vector<std::byte> segments = rsimage::jpeg_metadata_segments(metadata);
  std::vector<std::string> seen;
  std::vector<size_t> lengths;
  for (size_t at = 0; at < segments.size();) {
    ASSERT_EQ(segments[at], std::byte{0xff});
    const size_t length = std::to_integer<size_t>(segments[at + 2]) << 8 | std::to_integer<size_t>(segments[at + 3]);
    std::string head(reinterpret_cast<const char*>(&segments[at + 1]), 1);
    head += std::string(reinterpret_cast<const char*>(&segments[at + 4]), std::min<size_t>(length - 2, 14));
    seen.push_back(head.substr(0, 1) + (head[1] == 'I' ? head.substr(1, 14) : head.substr(1, 4)));
    lengths.push_back(length);
    at += 2 + length;
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "\xe1" "Exif");
  EXPECT_EQ(seen[1], "\xe1" "http");
  for (int i = 0; i < 3; ++i) {
    const std::string place{'\0', char(i + 1), 3};
    EXPECT_EQ(seen[2 + i], "\xe2" "ICC_PROFILE" + place);
  }
  EXPECT_EQ(lengths[0], 2 + 6 + 8u);
  EXPECT_EQ(lengths[2], 2 + 14 + rsimage::kIccChunkBytes);  // 65535: the most a segment holds
  EXPECT_EQ(lengths[4], 2 + 14 + 10u);

  metadata.exif = pattern(rsimage::kMaxExifBytes + 1);  // cannot be one segment: left out
  EXPECT_EQ(rsimage::jpeg_metadata_segments(metadata).size(), segments.size() - lengths[0] - 2);
}

// A JPEG's metadata without the encoder's own comment, which every stream the encoder writes holds.
Metadata without_comments(Metadata metadata) {
  metadata.comments.clear();
  return metadata;
}

// What encode_jpeg puts in, the JPEG reader gives back, on every way of encoding; a profile whose chunks
// come out of order is joined by their numbers, one with a chunk missing is dropped.
TEST(Metadata, JpegRoundTripsAndTheProfileIsJoinedByChunkNumbers) {
  rs::Context context(2);
  const rsimage::Image image = host_test::smooth_image(40, 24);
  const Metadata metadata{exif_with_orientation(true, 6), bytes_of("<x:xmpmeta>sofa</x:xmpmeta>"),
                          profile(3 * rsimage::kIccChunkBytes - 5)};
  for (const rsimage::EncodeOptions& options :
       {rsimage::EncodeOptions{}, rsimage::EncodeOptions{.restart_rows = 8}, rsimage::EncodeOptions{.optimize = true},
        rsimage::EncodeOptions{.progressive = true}}) {
    rsimage::EncodeOptions with = options;
    with.metadata = metadata;
    rsimage::ImageRowSource rows(image);
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context, rows, sink, with);
    const std::string path = write_temp(sink.bytes(), "rsimage-metadata-test.jpg");
    EXPECT_TRUE(without_comments(rsimage::open_image_rows(path)->metadata()) == metadata);
  }

  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, {.metadata = metadata});
  std::vector<std::byte> stream = sink.bytes();
  // The segments after APP0: EXIF, XMP, then the three chunks; the first chunk is moved after the third.
  std::vector<size_t> starts;
  for (size_t at = 2; stream[at + 1] != std::byte{0xdb};)
    starts.push_back(at), at += 2 + (std::to_integer<size_t>(stream[at + 2]) << 8 | std::to_integer<size_t>(stream[at + 3]));
  ASSERT_GE(starts.size(), 6u);
  std::vector<std::byte> reordered(stream.begin(), stream.begin() + starts[3]);
  reordered.insert(reordered.end(), stream.begin() + starts[4], stream.begin() + starts[6]);
  reordered.insert(reordered.end(), stream.begin() + starts[3], stream.begin() + starts[4]);
  reordered.insert(reordered.end(), stream.begin() + starts[6], stream.end());
  EXPECT_TRUE(without_comments(rsimage::open_image_rows(write_temp(reordered, "rsimage-metadata-test.jpg"))->metadata()) ==
              metadata);

  std::vector<std::byte> gap(stream.begin(), stream.begin() + starts[4]);
  gap.insert(gap.end(), stream.begin() + starts[5], stream.end());
  const Metadata without_profile = rsimage::open_image_rows(write_temp(gap, "rsimage-metadata-test.jpg"))->metadata();
  EXPECT_TRUE(without_profile.icc.empty());
  EXPECT_TRUE(without_profile.exif == metadata.exif);

  // A gray or CMYK profile describes none of the RGB pixels that every reader gives: not kept.
  for (const char* space : {"GRAY", "CMYK"}) {
    rsimage::ImageRowSource again(image);
    rsimage::VectorSink other;
    rsimage::encode_jpeg(context, again, other, {.metadata = {.icc = profile(300, space)}});
    EXPECT_TRUE(without_comments(rsimage::open_image_rows(write_temp(other.bytes(), "rsimage-metadata-test.jpg"))->metadata())
                    .empty());
  }
  std::filesystem::remove(std::filesystem::temp_directory_path() / "rsimage-metadata-test.jpg");
}

std::vector<std::byte> encoded(rs::Context& context, const rsimage::Image& image, const rsimage::EncodeOptions& options) {
  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, options);
  return sink.bytes();
}

// With metadata, every way of encoding writes SOI, its own APP0, the EXIF and XMP segments, the profile's
// chunks numbered in order, and then byte for byte the rest of the stream it writes without metadata;
// libjpeg-turbo reads every kind back.
TEST(Metadata, GoesRightAfterApp0OfTheEncodersOwnStream) {
  rs::Context context(2);
  const rsimage::Image image = host_test::smooth_image(40, 24);
  const std::vector<std::byte> icc = profile(2 * rsimage::kIccChunkBytes + 100);
  const Metadata metadata{exif_with_orientation(false, 3), bytes_of("<x:xmpmeta>chair</x:xmpmeta>"), icc};
  const auto text = [](const std::vector<std::byte>& bytes, size_t at, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), size);
  };
  for (const rsimage::EncodeOptions& options :
       {rsimage::EncodeOptions{}, rsimage::EncodeOptions{.restart_rows = 8}, rsimage::EncodeOptions{.optimize = true},
        rsimage::EncodeOptions{.progressive = true}}) {
    SCOPED_TRACE(options.restart_rows ? "restart" : options.optimize ? "optimize" : options.progressive ? "progressive" : "default");
    const std::vector<std::byte> plain = encoded(context, image, options);
    rsimage::EncodeOptions with_metadata = options;
    with_metadata.metadata = metadata;
    const std::vector<std::byte> stream = encoded(context, image, with_metadata);

    // The segments from SOI on: marker and body (after the length field).
    std::vector<std::pair<int, std::string>> segments;
    size_t at = 2;
    ASSERT_EQ(text(stream, 0, 2), "\xff\xd8");
    while (segments.size() < 6) {
      ASSERT_LE(at + 4, stream.size());
      ASSERT_EQ(stream[at], std::byte{0xff});
      const size_t length = std::to_integer<size_t>(stream[at + 2]) << 8 | std::to_integer<size_t>(stream[at + 3]);
      ASSERT_LE(at + 2 + length, stream.size());
      segments.emplace_back(std::to_integer<int>(stream[at + 1]), text(stream, at + 4, length - 2));
      at += 2 + length;
    }
    const size_t app0 = 2 + 2 + segments[0].second.size() + 2;  // SOI and the APP0 segment
    EXPECT_EQ(segments[0].first, 0xe0);
    EXPECT_EQ(text(stream, 0, app0), text(plain, 0, app0));
    EXPECT_EQ(segments[1].first, 0xe1);
    EXPECT_EQ(segments[1].second, std::string("Exif\0\0", 6) + text(metadata.exif, 0, metadata.exif.size()));
    EXPECT_EQ(segments[2].first, 0xe1);
    EXPECT_EQ(segments[2].second,
              std::string("http://ns.adobe.com/xap/1.0/\0", 29) + text(metadata.xmp, 0, metadata.xmp.size()));
    for (size_t i = 0; i < 3; ++i) {
      const size_t from = i * rsimage::kIccChunkBytes, size = std::min(icc.size() - from, rsimage::kIccChunkBytes);
      EXPECT_EQ(segments[3 + i].first, 0xe2);
      EXPECT_EQ(segments[3 + i].second, std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(3) + text(icc, from, size));
    }
    EXPECT_EQ(text(stream, at, stream.size() - at), text(plain, app0, plain.size() - app0));

    EXPECT_TRUE(host_test::libjpeg_metadata(stream) == metadata);
    EXPECT_TRUE(host_test::libjpeg_metadata(plain).empty());
  }
}

// A PNG carries what the readers keep, up to the largest profile a JPEG holds (255 chunks, above libpng's
// own limit of 8 MB, which would drop it on reading). An XMP packet holding a NUL byte, which libpng
// would cut at the NUL, is left out of a PNG and the rest kept; a JPEG carries it whole.
TEST(Metadata, PngCarriesTheLargestProfileAndNoXmpCutShort) {
  rs::Context context(2);
  const rsimage::Image image = host_test::smooth_image(20, 12);
  const host_test::ScratchFolder folder;
  const Metadata whole{exif_with_orientation(false, 3), bytes_of("<x:xmpmeta>sofa</x:xmpmeta>"),
                       valid_profile(rsimage::kMaxIccBytes)};
  Metadata with_nul = whole;
  with_nul.xmp = bytes_of(std::string("<x:xmpmeta>so\0fa</x:xmpmeta>\0", 30));
  ASSERT_TRUE(rsimage::png_holds_xmp(whole.xmp));
  ASSERT_FALSE(rsimage::png_holds_xmp(with_nul.xmp));
  struct Case {
    const char* label;
    Metadata written, read;
  };
  const Case cases[] = {
      {"whole", whole, whole},
      {"XMP with a NUL", with_nul, {whole.exif, {}, whole.icc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rsimage::write_image(folder / "out.png", image, rsimage::ImageFormat::png, c.written);
    Metadata read;
    EXPECT_TRUE(rsimage::read_image(folder / "out.png", {}, read) == image);
    EXPECT_EQ(read.icc.size(), c.read.icc.size());
    EXPECT_TRUE(read == c.read);

    rsimage::ImageRowSource rows(image);
    rsimage::FileSink sink(folder / "out.jpg");
    rsimage::encode_jpeg(context, rows, sink, {.metadata = c.written});
    sink.finish();
    EXPECT_TRUE(without_comments(rsimage::open_image_rows(folder / "out.jpg")->metadata()) == c.written);
  }
}

// The orientation entry alone in its directory, last, in the middle and first of several.
TEST(Metadata, OrientationIsReadAndSetInEitherByteOrderWhereverItsEntryIs) {
  const struct {
    int before, after;
  } places[] = {{0, 0}, {2, 0}, {1, 1}, {0, 2}};
  for (const auto& [before, after] : places)
    for (const bool little : {true, false}) {
      SCOPED_TRACE(testing::Message() << (little ? "II" : "MM") << ", entries before " << before << ", after " << after);
      std::vector<std::byte> exif = exif_with_orientation(little, 8, before, after);
      const std::vector<std::byte> stored = exif;
      EXPECT_EQ(rsimage::exif_orientation(exif), 8);
      EXPECT_TRUE(rsimage::set_exif_orientation(exif, 1));
      EXPECT_EQ(rsimage::exif_orientation(exif), 1);
      EXPECT_TRUE(exif == exif_with_orientation(little, 1, before, after));  // only the value's two bytes changed
      // Cut inside the orientation entry, the block holds no orientation to read or set.
      std::vector<std::byte> cut(stored.begin(), stored.begin() + 8 + 2 + 12 * before + 9);
      EXPECT_EQ(rsimage::exif_orientation(cut), 1);
      EXPECT_FALSE(rsimage::set_exif_orientation(cut, 1));
      EXPECT_EQ(rsimage::exif_orientation(exif_with_orientation(little, 9, before, after)), 1);  // out of range
    }
  EXPECT_EQ(rsimage::exif_orientation(bytes_of(std::string("II*\0\xff\xff\xff\xff", 8))), 1);  // a directory past the end
}

}  // namespace
