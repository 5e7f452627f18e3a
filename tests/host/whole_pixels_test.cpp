// Every operation that takes an Image refuses one whose pixels are not width x height of them (its fields
// are public, so a caller can set a size that the pixels do not have) before it reads, writes or creates
// anything; an image whose pixels match is taken. Under AddressSanitizer a short image would be reported
// at the first read past its pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;
using rsimage::Pixel;

// One operation given the image under test in one of its roles; its other inputs are sound.
struct Operation {
  const char* name;        // the test's name
  const char* operation;   // how the refusal names the operation
  const char* role;        // how it names the image
  uint32_t width, height;  // a size this role takes
  std::function<void(rs::Context&, const Image&, const std::filesystem::path& folder)> run;
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

const Image& small_image() {
  static const Image image = host_test::random_image(10, 10, 7);
  return image;
}

// White, so that the grade reads the cube's last entry (levels 63, 63, 63, the last pixel of the tiled
// layout).
const Image& white_image() {
  static const Image image(10, 10, {255, 255, 255, 255});
  return image;
}

const Image& cube() {
  static const Image identity = rsimage::identity_cube();
  return identity;
}

void write_sink(const Image& image, rsimage::ImageFormat format) {
  rsimage::VectorSink sink;
  rsimage::write_image(sink, image, format);
}

const Operation kOperations[] = {
    {"Blur", "blur", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) { rsimage::stack_blur(c, image, {.radius = 2}); }},
    {"BlurHandedOver", "blur", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) { rsimage::stack_blur(c, Image(image), {.radius = 2}); }},
    {"BlurPremultiplied", "blur", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) {
       rsimage::stack_blur(c, image, {.radius = 1, .alpha = rsimage::AlphaMode::premultiplied});
     }},
    {"GradeImage", "grade", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) { rsimage::grade(c, image, cube()); }},
    {"GradeCube", "grade", "cube", 512, 512,
     [](rs::Context& c, const Image& image, auto&) {
       rsimage::grade(c, white_image(), image, {.kernel = rsimage::GradeKernel::nearest});
     }},
    {"Flatten", "flatten", "cube", 512, 512, [](rs::Context& c, const Image& image, auto&) { rsimage::flatten(c, image); }},
    {"FadeFirst", "fade", "first image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) { rsimage::crossfade(c, image, small_image()); }},
    {"FadeSecond", "fade", "second image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) { rsimage::crossfade(c, small_image(), image); }},
    {"Orient", "orient", "image", 3, 2, [](rs::Context&, const Image& image, auto&) { rsimage::orient(image, 6); }},
    {"ApplyOrientation", "orient", "image", 3, 2,
     [](rs::Context&, const Image& image, auto&) {
       Image turned = image;
       rsimage::Metadata metadata;
       rsimage::apply_orientation(turned, metadata);
     }},
    {"WritePng", "write_image", "image", 10, 10,
     [](rs::Context&, const Image& image, auto&) { write_sink(image, rsimage::ImageFormat::png); }},
    {"WritePpm", "write_image", "image", 10, 10,
     [](rs::Context&, const Image& image, auto&) { write_sink(image, rsimage::ImageFormat::ppm); }},
    {"WritePam", "write_image", "image", 10, 10,
     [](rs::Context&, const Image& image, auto&) { write_sink(image, rsimage::ImageFormat::pam); }},
    {"WritePngFile", "write_image", "image", 10, 10,
     [](rs::Context&, const Image& image, const std::filesystem::path& folder) {
       rsimage::write_image(folder / "out.png", image, rsimage::ImageFormat::png);
     }},
    {"WritePamFileWithMetadata", "write_image", "image", 10, 10,
     [](rs::Context&, const Image& image, const std::filesystem::path& folder) {
       rsimage::write_image(folder / "out.pam", image, rsimage::ImageFormat::pam, rsimage::Metadata{});
     }},
    {"ImageRowSource", "image rows", "image", 10, 10,
     [](rs::Context&, const Image& image, auto&) {
       rsimage::ImageRowSource rows(image);
       std::vector<Pixel> row(rows.width());
       for (uint32_t y = 0; y < rows.height(); ++y) rows.read_row(row);
     }},
    {"Encode", "image rows", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) {
       rsimage::ImageRowSource rows(image);
       rsimage::VectorSink sink;
       rsimage::encode_jpeg(c, rows, sink, {.restart_rows = 8});
     }},
    {"SmoothGrade", "smooth_grade", "image", 10, 10,
     [](rs::Context& c, const Image& image, auto&) {
       rsimage::smooth_grade(c, image, rsimage::tiled_cube_table(cube()));
     }},
    {"TiledCubeTable", "tiled_cube_table", "cube", 512, 512,
     [](rs::Context&, const Image& image, auto&) { rsimage::tiled_cube_table(image); }},
    {"HaldToCube", "hald_to_cube", "Hald table", 8, 8,
     [](rs::Context&, const Image& image, auto&) { rsimage::hald_to_cube(image); }},
    {"HaldTable", "hald_table", "Hald table", 8, 8,
     [](rs::Context&, const Image& image, auto&) { rsimage::hald_table(image); }},
    {"LooksLikeHald", "looks_like_hald", "picture", 512, 512,
     [](rs::Context&, const Image& image, auto&) { rsimage::looks_like_hald(image); }},
    {"WriteCube", "write_cube", "cube", 512, 512,
     [](rs::Context&, const Image& image, auto&) {
       rsimage::VectorSink sink;
       rsimage::write_cube(sink, image);
     }},
    {"WriteCubeFile", "write_cube", "cube", 512, 512,
     [](rs::Context&, const Image& image, const std::filesystem::path& folder) {
       rsimage::write_cube_file(folder / "out.cube", image);
     }},
};

class WholePixels : public testing::TestWithParam<Operation> {};

// An image of the given size whose pixels are `count` random ones, in a block of exactly that many (so
// that a read past them leaves the block).
Image with_pixels(uint32_t width, uint32_t height, size_t count) {
  const Image source = host_test::random_image(static_cast<uint32_t>(count), count > 0 ? 1 : 0, 11);
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(source.pixels.begin(), source.pixels.end());
  return image;
}

TEST_P(WholePixels, RefusesPixelsThatAreNotWidthTimesHeight) {
  const Operation& op = GetParam();
  rs::Context context(2);
  host_test::ScratchFolder folder;
  const size_t whole = size_t{op.width} * op.height;
  op.run(context, with_pixels(op.width, op.height, whole), folder.path());  // taken

  const struct {
    uint32_t width, height;
    size_t count;
  } wrong[] = {
      {op.width, op.height, whole - 1},
      {op.width, op.height, whole + 1},
      {op.width, op.height, 0},
      {65536, 65536, 0},  // 2^32 pixels: 0 in a 32-bit size_t
      {0, op.height, 1},
  };
  for (const auto& [width, height, count] : wrong) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    SCOPED_TRACE(std::to_string(count) + " pixels as " + size);
    std::filesystem::remove_all(folder.path());
    std::filesystem::create_directory(folder.path());
    const std::string message = std::string(op.operation) + ": the " + op.role + "'s pixels hold " +
                                std::to_string(count) + " pixels, not " + size;
    host_test::expect_refused({{op.name, [&] { op.run(context, with_pixels(width, height, count), folder.path()); },
                                message.c_str()}});
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a file was made for a refused image";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, WholePixels, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
