// The stacksmooth library loaded by the runtime: its metadata, the worked examples, the closed form on
// random images, the invariants (uniform images, alpha), independence of how a launch is cut and of the
// thread count, and the handling of a radius above the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stacksmooth/closed_form.h"
#include "support/blur_driver.h"
#include "support/test_support.h"

namespace stacksmooth_test {
namespace {

Pixel grey(uint8_t v) { return {v, v, v, 255}; }

std::vector<Pixel> greys(std::initializer_list<uint8_t> values) {
  std::vector<Pixel> line;
  for (uint8_t v : values) line.push_back(grey(v));
  return line;
}

std::string describe(const std::vector<Pixel>& pixels) {
  std::string text;
  for (const Pixel& p : pixels)
    text += "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
            std::to_string(p[3]) + ") ";
  return text;
}

// Random pixels; opaque ones keep the clamp to alpha out of the way so that the sums show, and any ones
// (colour often above alpha) make the clamp bite.
enum class Fill { opaque, any };

std::vector<Pixel> random_pixels(size_t count, Fill fill, uint64_t seed) {
  rs_test::Random random(seed);
  std::vector<Pixel> pixels(count);
  for (Pixel& p : pixels) {
    for (uint8_t& c : p) c = random.byte();
    if (fill == Fill::opaque) p[3] = 255;
  }
  return pixels;
}

class StacksmoothTest : public ::testing::Test {
 protected:
  rs::Context context{2};
  Blurrer blurrer{context};
};

TEST_F(StacksmoothTest, MetadataListsVariablesKernelsAndObjectSlot) {
  const rs::ScriptInfo& info = blurrer.script().info();
  EXPECT_EQ(info.variables, (std::vector<std::string>{"gIn", "width", "height", "radius"}));
  ASSERT_EQ(info.kernels.size(), 3u);
  EXPECT_FALSE(info.kernels[0].exists());
  EXPECT_EQ(info.kernels[1].name, "blur_v");
  EXPECT_EQ(info.kernels[2].name, "blur_h");
  EXPECT_EQ(info.kernels[1].signature, 33u);
  EXPECT_EQ(info.kernels[2].signature, 33u);
  EXPECT_EQ(info.object_slots, std::vector<uint32_t>{0});
  ASSERT_EQ(info.pragmas.size(), 3u);
  EXPECT_EQ(info.pragmas[1].first, "rs_fp_relaxed");
  EXPECT_EQ(info.pragmas[2], (std::pair<std::string, std::string>{"java_package_name", "com.quennel.stackblur"}));
  for (const char* name : {"width", "height", "radius"}) EXPECT_EQ(blurrer.script().get<uint32_t>(name), 0u);
}

// Each example blurs one line, once as a row (blur_h) and once as a column (blur_v).
struct Example {
  const char* what;
  uint32_t radius;
  std::vector<Pixel> line;
  std::vector<Pixel> expected;
};

TEST_F(StacksmoothTest, WorkedExamplesAsRowAndAsColumn) {
  const Example examples[] = {
      {"edge pixels repeat", 2, greys({0, 0, 0, 0, 255}), greys({0, 0, 28, 85, 170})},
      {"radius beyond a line of two", 3, greys({0, 255}), greys({95, 159})},
      {"radius beyond a line of three", 5, greys({0, 255, 0}), greys({35, 42, 35})},
      {"impulse, radius 1", 1, greys({0, 0, 255, 0, 0}), greys({0, 63, 127, 63, 0})},
      {"impulse, radius 2", 2, greys({0, 0, 255, 0, 0}), greys({28, 56, 85, 56, 28})},
      {"ramp keeps the edge twice", 1, greys({10, 20, 30, 40, 50}), greys({12, 20, 30, 40, 47})},
      {"colour clamped to alpha", 1, {{200, 100, 50, 120}, {0, 0, 0, 0}, {255, 255, 255, 255}},
       {{120, 75, 37, 120}, {0, 0, 0, 0}, {191, 191, 191, 255}}},
      {"radius 0 only clamps", 0, {{200, 100, 50, 120}, {3, 4, 5, 6}, {9, 200, 7, 255}},
       {{120, 100, 50, 120}, {3, 4, 5, 6}, {9, 200, 7, 255}}},
      {"one pixel, radius 7", 7, {{200, 100, 50, 120}}, {{120, 100, 50, 120}}},
      {"one pixel, radius 254", 254, {{90, 255, 0, 200}}, {{90, 200, 0, 200}}},
  };
  for (const Example& example : examples) {
    const uint32_t n = static_cast<uint32_t>(example.line.size());
    const rs::Allocation row = image_from(n, 1, example.line);
    blurrer.rows(row, example.radius);
    EXPECT_EQ(describe(pixels_of(row)), describe(example.expected)) << example.what << " (blur_h)";
    const rs::Allocation column = image_from(1, n, example.line);
    blurrer.columns(column, example.radius);
    EXPECT_EQ(describe(pixels_of(column)), describe(example.expected)) << example.what << " (blur_v)";
  }
}

// The running sums against the weighted window sum, each line read from an untouched copy: so blurring
// in place is shown to give the result of blurring from a copy too.
TEST_F(StacksmoothTest, KernelsMatchClosedFormOfUntouchedCopy) {
  struct Size {
    uint32_t width, height;
  };
  const Size sizes[] = {{61, 37}, {523, 5}, {3, 519}, {1, 9}, {9, 1}};
  const uint32_t radii[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 30, 31, 60, 99, 127, 128, 200, 253, 254};
  uint64_t seed = 1;
  for (const Size size : sizes) {
    for (const Fill fill : {Fill::opaque, Fill::any}) {
      for (const uint32_t radius : radii) {
        const std::vector<Pixel> input = random_pixels(size_t{size.width} * size.height, fill, ++seed);
        for (const bool columns : {false, true}) {
          const rs::Allocation image = image_from(size.width, size.height, input);
          if (columns)
            blurrer.columns(image, radius);
          else
            blurrer.rows(image, radius);
          ASSERT_EQ(pixels_of(image), closed_form(input, size.width, size.height, radius, columns))
              << (columns ? "blur_v" : "blur_h") << " on " << size.width << "x" << size.height
              << (fill == Fill::any ? " any" : " opaque") << ", radius " << radius;
        }
      }
    }
  }
}

// Each cell blurs the line its input value names, and nothing else.
TEST_F(StacksmoothTest, BlursOnlyTheNamedLines) {
  const uint32_t width = 23, height = 19, radius = 4;
  const std::vector<Pixel> input = random_pixels(width * height, Fill::opaque, 77);
  const std::vector<uint32_t> named = {17, 2, 9};
  for (const bool columns : {false, true}) {
    const rs::Allocation image = image_from(width, height, input);
    blurrer.blur(columns ? "blur_v" : "blur_h", image, radius, named);
    const std::vector<Pixel> blurred = closed_form(input, width, height, radius, columns);
    const std::vector<Pixel> result = pixels_of(image);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t line = columns ? x : y;
        const bool is_named = std::find(named.begin(), named.end(), line) != named.end();
        const size_t i = size_t{y} * width + x;
        ASSERT_EQ(result[i], is_named ? blurred[i] : input[i])
            << (columns ? "blur_v" : "blur_h") << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(StacksmoothTest, UniformImageUnchangedForEveryRadius) {
  const Pixel colours[] = {{255, 255, 255, 255}, {1, 128, 254, 255}, {77, 20, 130, 200}, {0, 0, 0, 0}};
  // Long rows and short columns, then the other way round, so that each kernel sees windows both inside
  // and far beyond its lines.
  const uint32_t shapes[][2] = {{521, 3}, {3, 521}};
  for (const auto& shape : shapes) {
    for (const Pixel& colour : colours) {
      const std::vector<Pixel> input(shape[0] * shape[1], colour);
      const rs::Allocation image = image_from(shape[0], shape[1], input);
      for (uint32_t radius = 0; radius <= 254; ++radius) {
        blurrer.both(image, radius);
        ASSERT_EQ(pixels_of(image), input) << describe({colour}) << ", radius " << radius;
      }
    }
  }
}

TEST_F(StacksmoothTest, AlphaUnchangedAndColourNeverAboveIt) {
  const uint32_t width = 97, height = 83;
  for (const uint32_t radius : {0u, 1u, 6u, 254u}) {
    const std::vector<Pixel> input = random_pixels(width * height, Fill::any, 500 + radius);
    const rs::Allocation image = image_from(width, height, input);
    blurrer.both(image, radius);
    const std::vector<Pixel> result = pixels_of(image);
    for (size_t i = 0; i < result.size(); ++i) {
      ASSERT_EQ(result[i][3], input[i][3]) << "pixel " << i << ", radius " << radius;
      ASSERT_LE(std::max({result[i][0], result[i][1], result[i][2]}), result[i][3])
          << "pixel " << i << ", radius " << radius;
    }
  }
}

TEST_F(StacksmoothTest, ZeroLengthLinesTouchNothing) {
  const std::vector<Pixel> input = random_pixels(7 * 5, Fill::any, 9);
  const rs::Allocation image = image_from(7, 5, input);
  rs::Script& script = blurrer.script();
  script.bind("gIn", image);
  script.set<uint32_t>("radius", 3);
  rs::Allocation lines = rs::Allocation::create_1d(4, 5);
  for (uint32_t i = 0; i < 5; ++i) lines.at<uint32_t>(i) = i;

  script.set<uint32_t>("width", 0);  // rows of no pixels
  script.set<uint32_t>("height", 5);
  script.launch("blur_h", &lines, nullptr);
  script.set<uint32_t>("width", 7);
  script.set<uint32_t>("height", 0);  // columns of no pixels
  script.launch("blur_v", &lines, nullptr);
  EXPECT_EQ(pixels_of(image), input);
}

// A radius above 254 is blurred as 254: nothing reads past the tables or the stack ring (the sanitizer
// build would stop on it), and the image comes out as with radius 254.
TEST_F(StacksmoothTest, RadiusAboveTablesBlursAsLargest) {
  const uint32_t width = 601, height = 13;
  const std::vector<Pixel> input = random_pixels(width * height, Fill::opaque, 254);
  const rs::Allocation expected = image_from(width, height, input);
  blurrer.both(expected, 254);
  for (const uint32_t radius : {255u, 256u, 1000u, 0xffffffffu}) {
    const rs::Allocation image = image_from(width, height, input);
    blurrer.both(image, radius);
    EXPECT_EQ(pixels_of(image), pixels_of(expected)) << "radius " << radius;
  }
}

TEST(StacksmoothLaunch, ResultIndependentOfCutAndThreads) {
  const uint32_t width = 203, height = 151;
  for (const uint32_t radius : {1u, 25u, 254u}) {
    const std::vector<Pixel> input = random_pixels(width * height, Fill::any, 1000 + radius);
    std::vector<Pixel> reference;
    {
      rs::Context context(1);
      Blurrer blurrer(context);
      const rs::Allocation image = image_from(width, height, input);
      blurrer.both(image, radius);
      reference = pixels_of(image);
    }
    for (const unsigned threads : rs_test::thread_counts()) {
      rs::Context context(threads);
      Blurrer blurrer(context);
      for (const uint64_t seed : {0u, 11u, 12u, 13u}) {
        rs::LaunchOptions options;
        options.random_cut_seed = seed;
        const rs::Allocation image = image_from(width, height, input);
        blurrer.both(image, radius, options);
        ASSERT_EQ(pixels_of(image), reference)
            << "radius " << radius << ", " << threads << " threads, cut seed " << seed;
      }
    }
  }
}

TEST(StacksmoothLifetime, DestructorReleasesTheImage) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("stacksmooth"));
  const rs::Allocation image = make_image(4, 4);
  script.bind("gIn", image);
  EXPECT_EQ(image.references(), 2u);
  script.unload();
  EXPECT_EQ(image.references(), 1u);
}

}  // namespace
}  // namespace stacksmooth_test
