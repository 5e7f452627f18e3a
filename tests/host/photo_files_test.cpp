// What an application reads and writes with: read_photo keeps the metadata with the pixels, and
// write_image writes any format (JPEG with the encoder's settings) by the name or an explicit format,
// with the metadata, through the careful writer that replaces a file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using host_test::ScratchFolder;
using rsimage::Image;
using rsimage::ImageFormat;
using rsimage::Photo;
using rsimage::WriteOptions;

std::vector<std::byte> bytes_of(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return {begin, begin + text.size()};
}

std::string start_of(const std::filesystem::path& path) {
  const std::vector<std::byte> bytes = host_test::read_file(path);
  return {reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 3)};
}

// Each format by the name's extension or by WriteOptions::format; JPEG gets the encoder's settings, so
// the file is the stream encode_jpeg writes with the same ones.
TEST(PhotoFiles, WritesEveryFormatByItsNameOrAnExplicitFormat) {
  ScratchFolder folder;
  rs::Context context(2);
  const Image image = host_test::random_image(29, 17, 5);
  struct Case {
    const char* name;
    WriteOptions options;
    const char* starts;
    std::optional<rsimage::EncodeOptions> jpeg;  // the same stream from encode_jpeg
  };
  const Case cases[] = {
      {"a.png", {}, "\x89PN", std::nullopt},
      {"b.ppm", {}, "P6\n", std::nullopt},
      {"c.pam", {}, "P7\n", std::nullopt},
      {"d.JPEG", {}, "\xff\xd8\xff", rsimage::EncodeOptions{}},
      {"e.jpg", {.quality = 93, .optimize = true}, "\xff\xd8\xff", rsimage::EncodeOptions{.quality = 93, .optimize = true}},
      {"f.jpg", {.progressive = true, .comment = "hello"}, "\xff\xd8\xff",
       rsimage::EncodeOptions{.comment = "hello", .progressive = true}},
      {"g.jpg", {.restart_rows = 8, .context = &context}, "\xff\xd8\xff", rsimage::EncodeOptions{.restart_rows = 8}},
      {"no-extension", {.format = ImageFormat::jpeg, .quality = 50}, "\xff\xd8\xff", rsimage::EncodeOptions{.quality = 50}},
      {"h.png", {.format = ImageFormat::pam}, "P7\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t size = rsimage::write_image(folder / c.name, image, c.options);
    EXPECT_EQ(size, std::filesystem::file_size(folder / c.name));
    EXPECT_EQ(start_of(folder / c.name), c.starts);
    if (c.jpeg) {
      rsimage::VectorSink stream;
      rsimage::ImageRowSource rows(image);
      rsimage::encode_jpeg(context, rows, stream, *c.jpeg);
      EXPECT_EQ(host_test::read_file(folder / c.name), stream.bytes());
    } else {
      Image held = image;  // PPM holds no alpha
      if (c.starts[1] == '6')
        for (rsimage::Pixel& p : held.pixels) p.a = 255;
      EXPECT_EQ(rsimage::read_photo(folder / c.name).image, held);
    }
  }
  EXPECT_THROW(rsimage::write_image(folder / "no-extension", image), rsimage::Error);

  // The PNG level reaches the writer: 0 stores the rows, 9 squeezes a smooth picture well below them.
  const Image smooth = host_test::smooth_image(300, 200);
  const uint64_t raw = uint64_t{300} * 200 * 3;
  EXPECT_GT(rsimage::write_image(folder / "stored.png", smooth, {.png_compression = 0, .context = &context}), raw);
  EXPECT_LT(rsimage::write_image(folder / "small.png", smooth, {.png_compression = 9}), raw / 2);
}

// The metadata goes from read_photo to write_image and back in the formats that hold it, unless stripped;
// with auto_orient the pixels come upright and the tag says 1.
TEST(PhotoFiles, MetadataTravelsWithThePixels) {
  ScratchFolder folder;
  const Photo photo{host_test::random_image(6, 4, 7, true),
                    {host_test::exif_with_orientation(true, 6), bytes_of("<x:xmpmeta>photo</x:xmpmeta>"), {}}};
  for (const char* name : {"m.jpg", "m.png"}) {
    SCOPED_TRACE(name);
    // A JPEG holds the encoder's own comment besides what was written.
    const auto without_comments = [](rsimage::Metadata metadata) {
      metadata.comments.clear();
      return metadata;
    };
    rsimage::write_image(folder / name, photo);
    const Photo read = rsimage::read_photo(folder / name);
    EXPECT_EQ(without_comments(read.metadata), photo.metadata);
    if (std::string(name) == "m.png") {
      EXPECT_EQ(read.image, photo.image);
    }

    const Photo upright = rsimage::read_photo(folder / name, {.auto_orient = true});
    EXPECT_EQ(upright.image.width, 4u);
    EXPECT_EQ(rsimage::exif_orientation(upright.metadata.exif), 1);
    EXPECT_EQ(upright.metadata.xmp, photo.metadata.xmp);

    rsimage::write_image(folder / name, photo, {.strip = true});
    EXPECT_TRUE(without_comments(rsimage::read_photo(folder / name).metadata).empty());
  }
}

// write_image replaces a file whole: the mode stays, a link stays a link with its file rewritten, and a
// write that fails leaves the old file as it was, with nothing beside it.
TEST(PhotoFiles, ReplacesFilesWholeKeepingModeAndLinks) {
  ScratchFolder folder;
  const Image image = host_test::random_image(8, 8, 2);
  const std::filesystem::path kept = folder / "kept.png", link = folder / "link.png";
  host_test::write_file(kept, bytes_of("old"));
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  std::filesystem::create_symlink("kept.png", link);

  rsimage::write_image(link, image);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(rsimage::read_image(kept), image);
  struct stat status {};
  ASSERT_EQ(stat(kept.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  const std::vector<std::byte> before = host_test::read_file(kept);
  EXPECT_THROW(rsimage::write_image(kept, image, {.format = ImageFormat::jpeg, .quality = 0}), rsimage::Error);
  EXPECT_EQ(host_test::read_file(kept), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

void on_signal(int) {}

// A file written by an application that handles SIGINT, SIGTERM and SIGHUP itself leaves its handlers in
// place (the writer's own, which removes a named temporary, goes only where the action is the default).
TEST(PhotoFiles, LeavesTheApplicationsSignalHandlersAlone) {
  ScratchFolder folder;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ASSERT_NE(std::signal(signal_number, on_signal), SIG_ERR);
  rsimage::write_image(folder / "a.png", host_test::random_image(2, 2, 1));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    ASSERT_EQ(sigaction(signal_number, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, on_signal) << strsignal(signal_number);
    std::signal(signal_number, SIG_DFL);
  }
}

}  // namespace
