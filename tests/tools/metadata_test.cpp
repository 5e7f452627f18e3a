// Metadata through the built tool: EXIF (with GPS), XMP and ICC profiles written into inputs by exiftool,
// carried into every output format that holds them, and read back by exiftool and ImageMagick; --strip
// giving the encoder's own stream; --auto-orient turning the pixels; damaged metadata dropped or refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rsimage_cli_test {
namespace {

using rsimage::Image;
using rsimage::Pixel;

std::string big_endian(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A monitor RGB profile of `size` bytes, which libpng and the other tools take: the header, a white
// point and a private tag that fills the rest with a pattern, so that a chunk out of order shows.
std::string make_profile(uint32_t size) {
  std::string header(128, '\0');
  header.replace(0, 4, big_endian(size));
  header.replace(8, 4, big_endian(0x02100000));
  header.replace(12, 12, "mntrRGB XYZ ");
  header.replace(24, 6, std::string("\x07\xe8\x00\x01\x00\x01", 6));  // 2024-01-01
  header.replace(36, 4, "acsp");
  header.replace(68, 12, big_endian(0xf6d6) + big_endian(0x10000) + big_endian(0xd32d));  // D50
  const uint32_t table = 4 + 2 * 12, white = 128 + table, filler = white + 20;
  std::string profile = header + big_endian(2) + "wtpt" + big_endian(white) + big_endian(20) + "zzzz" +
                        big_endian(filler) + big_endian(size - filler);
  profile += "XYZ " + std::string(4, '\0') + big_endian(0xf6d6) + big_endian(0x10000) + big_endian(0xd32d);
  profile += "zzzz" + std::string(4, '\0');
  for (uint32_t i = 0; profile.size() < size; ++i) profile += char(i * 7 + (i >> 8));
  return profile;
}

// The segments of a JPEG stream before its first scan: marker and whole segment, length field included.
std::vector<std::pair<int, std::string>> segments_of(const std::string& jpeg) {
  std::vector<std::pair<int, std::string>> segments;
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == '\xff';) {
    const int marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xda) break;
    const size_t length = 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    segments.emplace_back(marker, jpeg.substr(at, length));
    at += length;
  }
  return segments;
}

// The stream without its APP1 and APP2 segments.
std::string without_metadata(const std::string& jpeg) {
  std::string out = jpeg;
  for (const auto& [marker, segment] : segments_of(jpeg))
    if (marker == 0xe1 || marker == 0xe2) out.erase(out.find(segment), segment.size());
  return out;
}

// A PNG's chunks: each whole, length, type, data and checksum.
std::vector<std::string> chunks_of(const std::string& png) {
  std::vector<std::string> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                            uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    chunks.push_back(png.substr(at, 12 + length));
    at += 12 + length;
  }
  return chunks;
}

std::string chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return big_endian(static_cast<uint32_t>(data.size())) + body + big_endian(static_cast<uint32_t>(crc));
}

class CliMetadata : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "exiftool is not installed (Debian libimage-exiftool-perl), the peer that writes and reads metadata";
    if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
      GTEST_SKIP() << "ImageMagick is not installed (Debian imagemagick), the peer that reads metadata back";
    profile_ = make_profile(150000);  // three APP2 chunks in a JPEG
    write_file("big.icc", profile_);
  }

  // A shell command run in the scratch folder, which must succeed; its standard output.
  std::string shell(const std::string& command) const {
    const std::string line = "cd '" + at("").string() + "' && " + command;
    std::FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
  }

  // A tag as exiftool reads it (numbers as numbers), without the line break.
  std::string tag(const std::string& file, const std::string& name) const {
    std::string value = shell("exiftool -s3 -n -" + name + " " + file);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  void succeed(const std::vector<std::string>& args, const std::filesystem::path& input = {}) const {
    const ToolRun run = rsimage(args, input);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Writes our tags, and the large profile unless `profile` is false, into `file` with exiftool.
  void tag_file(const std::string& file, bool profile = true) const {
    shell("exiftool -q -overwrite_original -Make=RsCam -Model='Test 1' -GPSLatitude=48.8566 -GPSLatitudeRef=N "
          "-GPSLongitude=2.3522 -GPSLongitudeRef=E -XMP-dc:Title='cat on a sofa' " +
          std::string(profile ? "'-ICC_Profile<=big.icc' " : "") + file);
  }

  // Every kind of metadata that tag_file wrote, read back from `file` by exiftool, and by ImageMagick
  // (whose version 6 reads a PNG's profile but neither its eXIf nor its XMP chunk).
  void expect_tagged(const std::string& file) const {
    SCOPED_TRACE(file);
    EXPECT_EQ(tag(file, "Make"), "RsCam");
    EXPECT_EQ(tag(file, "Model"), "Test 1");
    EXPECT_EQ(tag(file, "GPSLatitude"), "48.8566");
    EXPECT_EQ(tag(file, "GPSLongitude"), "2.3522");
    EXPECT_EQ(tag(file, "XMP-dc:Title"), "cat on a sofa");
    EXPECT_TRUE(shell("exiftool -b -ICC_Profile " + file) == profile_);
    EXPECT_TRUE(shell("convert " + file + " icc:-") == profile_);
    if (!file.ends_with(".jpg")) return;
    EXPECT_EQ(shell("identify -format '%[EXIF:Make]' " + file), "RsCam");
    EXPECT_EQ(shell("identify -format '%[EXIF:GPSLatitudeRef]' " + file), "N");
    EXPECT_NE(shell("convert " + file + " xmp:-").find("cat on a sofa"), std::string::npos);
  }

  // photo.jpg: the photo as our JPEG with the tags and the profile.
  void make_tagged_jpeg() const {
    succeed({"encode", kPhoto, "photo.jpg", "--strip"});
    tag_file("photo.jpg");
  }

  std::string profile_;
};

TEST_F(CliMetadata, EveryCommandKeepsTheMetadataOfItsJpegInput) {
  make_tagged_jpeg();
  // The photo's own profile and XMP differ from the tagged file's: fade keeps its first image's.
  const std::vector<std::vector<std::string>> commands{
      {"encode", "photo.jpg"},
      {"blur", "photo.jpg", "--radius", "2"},
      {"grade", "photo.jpg", kWarmCube},
      {"fade", "photo.jpg", kPhoto},
  };
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(command.front());
    for (const char* out : {"out.jpg", "out.png"}) {
      if (command.front() == "encode" && std::string(out) == "out.png") continue;
      std::vector<std::string> args = command;
      args.push_back(out);
      succeed(args);
      expect_tagged(out);
    }
    // The profile goes in 65519-byte chunks that name their place and count, after APP0.
    const std::vector<std::pair<int, std::string>> segments = segments_of(read_file("out.jpg"));
    ASSERT_GE(segments.size(), 6u);
    EXPECT_EQ(segments[0].first, 0xe0);
    EXPECT_EQ(segments[1].second.substr(4, 6), std::string("Exif\0\0", 6));
    EXPECT_EQ(segments[2].second.substr(4, 29), std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(segments[3 + i].first, 0xe2);
      const std::string place{'\0', char(i + 1), 3};
      EXPECT_EQ(segments[3 + i].second.substr(4, 14), "ICC_PROFILE" + place);
    }
    EXPECT_EQ(segments[3].second.size(), 4 + 14 + 65519u);
  }
}

// A WebP carries all three kinds as its EXIF, XMP and ICCP chunks, both ways; a TIFF carries the profile
// and the XMP packet in its tags (the EXIF block is left out, with a warning), both ways.
TEST_F(CliMetadata, WebpAndTiffKeepWhatTheyHold) {
  make_tagged_jpeg();
  succeed({"blur", "photo.jpg", "out.webp", "--radius", "1"});
  expect_tagged("out.webp");
  succeed({"encode", "out.webp", "again.jpg"});
  expect_tagged("again.jpg");
  const ToolRun tiff = rsimage({"blur", "photo.jpg", "out.tif", "--radius", "1"});
  ASSERT_EQ(tiff.status, 0) << tiff.err;
  EXPECT_NE(tiff.err.find("out.tif: a TIFF is written without the EXIF block"), std::string::npos) << tiff.err;
  EXPECT_EQ(tag("out.tif", "XMP-dc:Title"), "cat on a sofa");
  EXPECT_TRUE(shell("exiftool -b -ICC_Profile out.tif") == profile_);
  EXPECT_EQ(tag("out.tif", "GPSLatitude"), "");
  // What exiftool writes into a TIFF and a WebP is read back.
  shell("convert photo.jpg -strip plain.tif && convert photo.jpg -strip plain.webp");
  tag_file("plain.tif");
  tag_file("plain.webp");
  succeed({"encode", "plain.webp", "from-webp.jpg"});
  expect_tagged("from-webp.jpg");
  succeed({"blur", "plain.tif", "from-tiff.webp", "--radius", "1", "-q"});
  EXPECT_EQ(tag("from-tiff.webp", "XMP-dc:Title"), "cat on a sofa");
  EXPECT_TRUE(shell("exiftool -b -ICC_Profile from-tiff.webp") == profile_);
  // --strip leaves them out.
  succeed({"blur", "plain.webp", "bare.webp", "--radius", "1", "--strip"});
  EXPECT_EQ(shell("exiftool -s3 -Make -XMP-dc:Title -ICC_Profile:ProfileClass bare.webp"), "");
}

// exiftool writes a PNG's EXIF and XMP before its image data; other writers put them after it, where a
// streaming encode has to look ahead for them, in a file and on a pipe.
TEST_F(CliMetadata, PngInputsKeepTheirChunksBeforeAndAfterTheImageData) {
  shell("convert photo.png -strip plain.png");
  tag_file("plain.png");
  std::string head, tail, moved;
  for (const std::string& c : chunks_of(read_file("plain.png"))) {
    const std::string type = c.substr(4, 4);
    if (type == "eXIf" || type == "iTXt") {
      tail += c;
    } else if (type == "IEND") {
      moved = head + tail + c;
    } else {
      head += c;
    }
  }
  ASSERT_FALSE(tail.empty());
  write_file("late.png", read_file("plain.png").substr(0, 8) + moved);
  for (const char* input : {"plain.png", "late.png"}) {
    SCOPED_TRACE(input);
    succeed({"encode", input, "file.jpg"});
    expect_tagged("file.jpg");
    succeed({"encode", "-", "piped.jpg"}, at(input));
    expect_tagged("piped.jpg");
    succeed({"blur", input, "blurred.png", "--radius", "1"});
    expect_tagged("blurred.png");
  }
}

// ImageMagick writes a JPEG's metadata as the segments it read, and a PNG's EXIF as eXIf after the image
// data and its XMP as a "Raw profile type xmp" zTXt chunk.
TEST_F(CliMetadata, FilesWrittenByImageMagickKeepTheirMetadata) {
  make_tagged_jpeg();
  shell("convert photo.jpg -quality 90 magick.jpg && convert photo.jpg magick.png");
  ASSERT_NE(read_file("magick.png").find("zTXtRaw profile type xmp"), std::string::npos);
  for (const char* input : {"magick.jpg", "magick.png"}) {
    SCOPED_TRACE(input);
    succeed({"encode", input, "out.jpg"});
    expect_tagged("out.jpg");
    succeed({"grade", input, kWarmCube, "out.png"});
    expect_tagged("out.png");
  }
}

// Without the metadata segments the stream is byte for byte the one --strip writes, which holds none.
// IPTC, comments, text chunks and the resolution go from JPEG to JPEG and PNG and from PNG to both, as
// exiftool reads them; the encoder's own comment is written once however often a file is re-encoded.
TEST_F(CliMetadata, IptcCommentsTextsAndResolutionAreKept) {
  succeed({"encode", kPhoto, "tagged.jpg", "-q", "--strip"});
  shell("exiftool -q -overwrite_original -IPTC:Caption-Abstract='A cat on a sofa' -IPTC:Keywords=cat "
        "-Comment='shot at home' -JFIF:XResolution=300 -JFIF:YResolution=300 -JFIF:ResolutionUnit=inches tagged.jpg");
  succeed({"blur", kPhoto, "tagged.png", "--radius", "1", "-q", "--strip"});
  shell("exiftool -q -overwrite_original -PNG:Author='Stefan' -PNG:Comment='from a PNG' "
        "-PNG:PixelsPerUnitX=5906 -PNG:PixelsPerUnitY=5906 -PNG:PixelUnits=meters tagged.png");  // 150 dpi
  for (const char* output : {"out.jpg", "out.png", "again.jpg"}) {
    SCOPED_TRACE(output);
    succeed({"blur", std::string(output) == "again.jpg" ? "out.jpg" : "tagged.jpg", output, "--radius", "1", "-q"});
    EXPECT_EQ(tag(output, "IPTC:Caption-Abstract"), "A cat on a sofa");
    EXPECT_EQ(tag(output, "IPTC:Keywords"), "cat");
    const std::string comments = shell(std::string("exiftool -a -s3 -Comment ") + output);
    EXPECT_NE(comments.find("shot at home"), std::string::npos) << comments;
    EXPECT_EQ(comments.find("shot at home"), comments.rfind("shot at home")) << comments;
    if (std::string(output) == "out.png") {
      EXPECT_EQ(tag(output, "PNG:PixelsPerUnitX"), "11811");  // 300 dpi
    } else {
      EXPECT_EQ(tag(output, "JFIF:XResolution") + " " + tag(output, "JFIF:ResolutionUnit"), "300 1");
      const size_t own = comments.find("Encoder");
      EXPECT_EQ(own, comments.rfind("Encoder")) << comments;  // once, however often re-encoded
    }
  }
  for (const char* output : {"from-png.png", "from-png.jpg"}) {
    SCOPED_TRACE(output);
    succeed({"grade", "tagged.png", kWarmCube, output, "-q"});
    EXPECT_NE(shell(std::string("exiftool -a -s3 -Comment ") + output).find("from a PNG"), std::string::npos);
    if (std::string(output) == "from-png.png") {
      EXPECT_EQ(tag(output, "PNG:Author"), "Stefan");
      EXPECT_EQ(tag(output, "PNG:PixelsPerUnitX"), "5906");
    } else {
      EXPECT_EQ(tag(output, "JFIF:XResolution") + " " + tag(output, "JFIF:ResolutionUnit"), "150 1");
    }
  }
  // --strip keeps none of them: the encoder's stream alone.
  succeed({"encode", "tagged.jpg", "bare.jpg", "--strip"});
  EXPECT_EQ(tag("bare.jpg", "IPTC:Caption-Abstract"), "");
  EXPECT_EQ(tag("bare.jpg", "JFIF:XResolution"), "1");
}

TEST_F(CliMetadata, StripWritesTheEncodersOwnStream) {
  make_tagged_jpeg();
  const std::vector<std::vector<std::string>> variants{{}, {"--restart", "16"}, {"--optimize"}, {"--progressive"}};
  for (const std::vector<std::string>& variant : variants) {
    SCOPED_TRACE(variant.empty() ? "default" : variant.front());
    for (const char* command : {"encode", "blur"}) {
      std::vector<std::string> kept{command, "photo.jpg", "kept.jpg"}, stripped{command, "photo.jpg", "stripped.jpg", "--strip"};
      if (std::string(command) == "blur") {
        if (!variant.empty() && variant.front() == "--restart") continue;  // an encode option
        for (auto* args : {&kept, &stripped}) args->insert(args->end(), {"--radius", "3"});
      }
      kept.insert(kept.end(), variant.begin(), variant.end());
      stripped.insert(stripped.end(), variant.begin(), variant.end());
      succeed(kept);
      succeed(stripped);
      const std::string with = read_file("kept.jpg"), without = read_file("stripped.jpg");
      EXPECT_GT(with.size(), without.size() + profile_.size());
      EXPECT_TRUE(without_metadata(with) == without);
      EXPECT_TRUE(without_metadata(without) == without);
    }
  }
  succeed({"blur", "photo.jpg", "bare.png", "--radius", "1", "--strip"});
  EXPECT_EQ(shell("exiftool -s3 -Make -XMP-dc:Title -ICC_Profile:ProfileClass bare.png"), "");
}

// A 3 x 2 picture A B C / D E F stored with each orientation comes out as the tag says it is to be seen,
// as ImageMagick's -auto-orient turns it for that orientation too (given with -orient: it does not read
// a PNG's eXIf), with the tag then 1; without --auto-orient the pixels and
// the tag stay as they are.
TEST_F(CliMetadata, AutoOrientTurnsThePixelsForEveryOrientation) {
  Image stored(3, 2);
  const std::string names = "ABCDEF";
  for (size_t i = 0; i < 6; ++i) stored.pixels[i] = {uint8_t(40 * i), uint8_t(250 - 30 * i), uint8_t(i * i * 7), 255};
  write_png("stored.png", stored);
  const struct {
    int orientation;
    const char* seen;  // rows of the picture as shown, top to bottom
    const char* name;  // ImageMagick's name of the orientation
  } cases[] = {{1, "ABC/DEF", "TopLeft"},     {2, "CBA/FED", "TopRight"},    {3, "FED/CBA", "BottomRight"},
               {4, "DEF/ABC", "BottomLeft"},  {5, "AD/BE/CF", "LeftTop"},    {6, "DA/EB/FC", "RightTop"},
               {7, "FC/EB/DA", "RightBottom"}, {8, "CF/BE/AD", "LeftBottom"}};
  for (const auto& [orientation, seen, name] : cases) {
    SCOPED_TRACE(orientation);
    shell("cp stored.png in.png && exiftool -q -overwrite_original -n -Orientation=" + std::to_string(orientation) +
          " -ExifByteOrder=" + (orientation % 2 ? "II" : "MM") + " in.png");
    succeed({"blur", "in.png", "upright.png", "--radius", "0", "--auto-orient"});
    const Image upright = rsimage::read_image(at("upright.png"));
    std::string shown;
    for (uint32_t y = 0; y < upright.height; ++y) {
      if (y > 0) shown += '/';
      for (uint32_t x = 0; x < upright.width; ++x)
        shown += names[std::find(stored.pixels.begin(), stored.pixels.end(), upright.at(x, y)) - stored.pixels.begin()];
    }
    EXPECT_EQ(shown, seen);
    EXPECT_EQ(tag("upright.png", "Orientation"), "1");
    shell(std::string("convert stored.png -orient ") + name + " -auto-orient peer.png");
    EXPECT_TRUE(rsimage::read_image(at("peer.png")) == upright);

    // fade turns each image by its own tag: all of SECOND shows it upright.
    succeed({"fade", "in.png", "in.png", "faded.png", "--alpha", "255", "--auto-orient"});
    EXPECT_TRUE(rsimage::read_image(at("faded.png")) == upright);

    succeed({"blur", "in.png", "kept.png", "--radius", "0"});
    EXPECT_TRUE(rsimage::read_image(at("kept.png")) == stored);
    EXPECT_EQ(tag("kept.png", "Orientation"), std::to_string(orientation));

    // encode reads a turned image whole; its stream is the one of the upright pixels.
    succeed({"encode", "in.png", "turned.jpg", "--auto-orient"});
    succeed({"encode", "upright.png", "straight.jpg"});
    EXPECT_TRUE(without_metadata(read_file("turned.jpg")) == without_metadata(read_file("straight.jpg")));
    EXPECT_EQ(tag("turned.jpg", "Orientation"), "1");
  }
}

// A profile with a chunk missing is dropped and the rest kept; a segment cut short by the end of the
// file is a truncated file; a PNG chunk that claims gigabytes, or an XMP text that inflates past what a
// JPEG holds, costs no such memory.
TEST_F(CliMetadata, DamagedMetadataIsDroppedOrRefused) {
  make_tagged_jpeg();
  const std::string jpeg = read_file("photo.jpg");
  std::string gap = jpeg;
  for (const auto& [marker, segment] : segments_of(jpeg))
    if (marker == 0xe2 && segment[4 + 12] == 2) gap.erase(gap.find(segment), segment.size());
  ASSERT_LT(gap.size(), jpeg.size());
  write_file("gap.jpg", gap);
  succeed({"encode", "gap.jpg", "out.jpg"});
  EXPECT_EQ(tag("out.jpg", "Make"), "RsCam");
  EXPECT_EQ(shell("exiftool -s3 -ICC_Profile:ProfileClass out.jpg"), "");

  const size_t exif_at = jpeg.find("Exif");
  write_file("cut.jpg", jpeg.substr(0, exif_at + 40));
  const ToolRun cut = rsimage({"encode", "cut.jpg", "cut-out.jpg"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("truncated"), std::string::npos) << cut.err;
  EXPECT_FALSE(std::filesystem::exists(at("cut-out.jpg")));

  shell("convert photo.png -strip plain.png");
  const std::vector<std::string> chunks = chunks_of(read_file("plain.png"));
  std::string huge = read_file("plain.png").substr(0, 8) + chunks[0];
  huge += big_endian(0x7ffffff0) + "eXIfMM";  // a claim far beyond the file
  for (size_t i = 1; i < chunks.size(); ++i) huge += chunks[i];
  write_file("huge.png", huge);
  const ToolRun claimed = rsimage({"blur", "huge.png", "huge-out.png", "--radius", "1"});
  EXPECT_EQ(claimed.status, 1);
  // No more than blurring the whole picture costs: a run's peak counts the test's own pages too, which
  // the child shares until it starts rsimage, so the claim is measured against a run of the same start.
  const ToolRun whole = rsimage({"blur", "plain.png", "plain-out.png", "--radius", "1"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_LT(claimed.peak_kib, whole.peak_kib + 8 * 1024);

  std::string packet(4 << 20, ' ');  // 4 MiB of XMP that deflates to a few KiB
  packet.replace(0, 12, "<x:xmpmeta/>");
  std::vector<Bytef> deflated(compressBound(packet.size()));
  uLongf size = deflated.size();
  ASSERT_EQ(compress(deflated.data(), &size, reinterpret_cast<const Bytef*>(packet.data()), packet.size()), Z_OK);
  std::string inflating = read_file("plain.png").substr(0, 8) + chunks[0] +
                          chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) +
                                            std::string(reinterpret_cast<const char*>(deflated.data()), size));
  for (size_t i = 1; i < chunks.size(); ++i) inflating += chunks[i];
  write_file("inflating.png", inflating);
  succeed({"encode", "inflating.png", "inflated.jpg"});
  for (const auto& [marker, segment] : segments_of(read_file("inflated.jpg"))) EXPECT_NE(marker, 0xe1);
}

// libpng cuts an iTXt text at its first NUL byte, so an XMP packet holding one is not written into a PNG
// (a warning says so, and the rest is kept), while a JPEG carries it byte for byte.
using CliXmpWithNul = CliTest;
TEST_F(CliXmpWithNul, IsLeftOutOfAPngWithAWarningAndKeptInAJpeg) {
  const auto bytes = [](const std::string& text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(begin, begin + text.size());
  };
  const rsimage::Metadata metadata{bytes(std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14)),
                                   bytes(std::string("<x:xmpmeta>cat\0on a sofa</x:xmpmeta>\0", 37)), {}};
  const Image photo = rsimage::read_image(at(kPhoto));
  rsimage::ImageRowSource rows(photo);
  rsimage::FileSink sink(at("nul.jpg"));
  rsimage::EncodeOptions options;
  options.metadata = metadata;
  rsimage::encode_jpeg(context_, rows, sink, options);
  sink.finish();

  const ToolRun png = rsimage({"blur", "nul.jpg", "out.png", "--radius", "1", "--quiet"});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.err, "rsimage: warning: out.png: the XMP packet holds a NUL byte, which a PNG cannot carry whole; "
                     "written without it\n");
  rsimage::Metadata read;
  rsimage::read_image(at("out.png"), {}, read);
  EXPECT_TRUE(read.exif == metadata.exif);
  EXPECT_TRUE(read.xmp.empty());

  const ToolRun jpeg = rsimage({"blur", "nul.jpg", "out.jpg", "--radius", "1", "--quiet"});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  EXPECT_EQ(jpeg.err, "");
  rsimage::Metadata again = rsimage::open_image_rows(at("out.jpg"))->metadata();
  again.comments.clear();  // the encoder's own
  EXPECT_TRUE(again == metadata);
}

// A PNG read from a pipe shows the chunks after its image data only within the first MiB; an EXIF
// orientation that comes later is found only once the image has been encoded, too late to turn it, and
// encode says so instead of leaving the picture turned wrong without a word. From a file it is turned.
using CliPipedPng = CliTest;

TEST_F(CliPipedPng, AnOrientationBeyondTheLookAheadIsWarnedOf) {
  Image noise(800, 700);  // about 2 MiB of PNG: noise does not compress
  std::mt19937 random(3);
  for (Pixel& pixel : noise.pixels) pixel = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 255};
  write_png("noise.png", noise);
  const std::string png = read_file("noise.png");
  for (const int orientation : {6, 1}) {
    SCOPED_TRACE(orientation);
    // A TIFF structure in big-endian order with one entry: the orientation (tag 0x112, a short).
    const std::string exif = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) +
                             char(orientation) + std::string(6, '\0');
    std::string late = png.substr(0, 8);
    for (const std::string& c : chunks_of(png)) late += (c.substr(4, 4) == "IEND" ? chunk("eXIf", exif) : "") + c;
    write_file("late.png", late);

    ToolProcess piped({"encode", "-", "piped.jpg", "--auto-orient", "-q"}, at(""));
    piped.feed(late);
    const ToolRun run = piped.wait();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rsimage::read_image(at("piped.jpg")).width, 800u);
    EXPECT_EQ(run.err, orientation == 1 ? ""
                                        : "rsimage: warning: standard input: the EXIF orientation (6) came after the "
                                          "first MiB of the stream, too late to turn the image: it was encoded as "
                                          "stored, without its EXIF; read it from a file to have it turned\n");

    const ToolRun from_file = rsimage({"encode", "late.png", "turned.jpg", "--auto-orient", "-q"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.err, "");
    EXPECT_EQ(rsimage::read_image(at("turned.jpg")).width, orientation == 1 ? 800u : 700u);
  }
}

TEST_F(CliMetadata, HelpSaysWhatIsKept) {
  for (const char* command : {"encode", "blur", "grade", "fade"}) {
    const ToolRun run = rsimage({command, "--help"});
    EXPECT_NE(run.out.find("--strip"), std::string::npos) << command;
    EXPECT_NE(run.out.find("ICC colour profile"), std::string::npos) << command;
    EXPECT_NE(run.out.find("--auto-orient"), std::string::npos) << command;
  }
  EXPECT_EQ(rsimage({"flatten", "--help"}).out.find("--strip"), std::string::npos);
}

}  // namespace
}  // namespace rsimage_cli_test
