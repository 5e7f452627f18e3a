// The blur's lane paths, each against the closed form: runs of every length that the steps of lines side
// by side treat differently, with line lists that name adjacent columns in order (several columns blurred
// side by side in shared vectors) and lists whose columns are not adjacent in order (out of order,
// strided, or adjacent but for one pair), which must each be blurred on its own. Every launch names each
// of the image's first lines exactly once and leaves the last few alone (as many as a step of columns
// side by side could wrongly reach), so those lines come out as their closed form and the rest unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stacksmooth/closed_form.h"
#include "support/blur_driver.h"
#include "support/lanes_agreement.h"
#include "support/run_lengths.h"
#include "support/test_support.h"

namespace stacksmooth_test {
namespace {

// Line i of run k (one run per row of the list, `length` lines each, kRuns runs): together the runs name
// 0 .. runs x length - 1 once each.
struct Order {
  const char* name;
  uint32_t (*line)(uint32_t k, uint32_t i, uint32_t length);
};

constexpr uint32_t kRuns = 8;

const Order kOrders[] = {
    {"adjacent in order", [](uint32_t k, uint32_t i, uint32_t n) { return k * n + i; }},
    {"adjacent, runs last to first", [](uint32_t k, uint32_t i, uint32_t n) { return (kRuns - 1 - k) * n + i; }},
    {"reversed", [](uint32_t k, uint32_t i, uint32_t n) { return k * n + n - 1 - i; }},
    {"strided", [](uint32_t k, uint32_t i, uint32_t) { return i * kRuns + k; }},
    {"second and third swapped",
     [](uint32_t k, uint32_t i, uint32_t n) { return k * n + (n > 2 && i == 1 ? 2 : n > 2 && i == 2 ? 1 : i); }},
    {"last two swapped",
     [](uint32_t k, uint32_t i, uint32_t n) { return k * n + (n > 1 && i + 2 >= n ? 2 * n - 3 - i : i); }},
};

// The list as a launch input of kRuns rows, each launched as one run.
rs::Allocation line_list(const Order& order, uint32_t length) {
  rs::Allocation lines = rs::Allocation::create_2d(sizeof(uint32_t), length, kRuns);
  for (uint32_t k = 0; k < kRuns; ++k)
    for (uint32_t i = 0; i < length; ++i) lines.at<uint32_t>(i, k) = order.line(k, i, length);
  return lines;
}

TEST(StacksmoothRuns, EveryRunLengthAndLineOrderMatchesTheClosedForm) {
  rs::Context context(1);
  Blurrer blurrer(context);
  rs::Script& script = blurrer.script();
  const uint32_t across = 13;  // the length of every line
  const uint32_t spare = 8;    // lines that no list names
  uint64_t seed = 4000;
  for (const bool columns : {true, false}) {
    for (const uint32_t length : rs_test::kRunLengths) {
      const uint32_t named = kRuns * length;
      const uint32_t width = columns ? named + spare : across, height = columns ? across : named + spare;
      for (const Order& order : kOrders) {
        const rs::Allocation lines = line_list(order, length);
        for (const uint32_t radius : {0u, 1u, 2u, 254u}) {
          rs_test::Random random(++seed);
          std::vector<Pixel> input(size_t{width} * height);
          for (Pixel& p : input) {
            for (uint8_t& c : p) c = random.byte();
            p[3] = std::max({p[0], p[1], p[2], random.byte()});  // some pixels clamp, most keep their sums
          }
          const rs::Allocation image = image_from(width, height, input);
          script.bind("gIn", image);
          script.set<uint32_t>("width", width);
          script.set<uint32_t>("height", height);
          script.set<uint32_t>("radius", radius);
          script.launch(columns ? "blur_v" : "blur_h", &lines, nullptr, {.run_length = rs::LaunchOptions::kWholeRows});
          std::vector<Pixel> expected = closed_form(input, width, height, radius, columns);
          for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
              if ((columns ? x : y) >= named) expected[size_t{y} * width + x] = input[size_t{y} * width + x];
          ASSERT_EQ(pixels_of(image), expected)
              << (columns ? "blur_v" : "blur_h") << ", runs of " << length << " lines " << order.name << ", radius "
              << radius;
        }
      }
    }
  }
}

// Both kernels on the build as it ships against the portable one, over lists that name adjacent lines in
// order (columns go side by side eight at a time with AVX2), at a radius that reaches one neighbour and at
// the largest.
TEST(StacksmoothRuns, BothKernelsGiveThePortableBitsForEveryRun) {
  rs::Context context;
  rs::Script shipping = rs::Script::load(context, rs_test::library_build("stacksmooth", ""));
  rs::Script portable = rs::Script::load(context, rs_test::library_build("stacksmooth", "portable"));
  const uint32_t across = 13;  // the length of every line
  for (const bool columns : {true, false}) {
    const rs_test::LanesKernel blur{
        .kernel = columns ? "blur_v" : "blur_h",
        .widest = 8,
        .widths = {19, 40},
        .prepare = [&](rs::Script& script, uint32_t lines, uint64_t seed) {
          rs_test::LanesLaunch launch{.in = rs::Allocation::create_1d(sizeof(uint32_t), lines)};
          for (uint32_t i = 0; i < lines; ++i) launch.in.at<uint32_t>(i) = i;
          const uint32_t width = columns ? lines : across, height = columns ? across : lines;
          rs_test::Random random(seed);
          std::vector<Pixel> pixels(size_t{width} * height);
          for (Pixel& p : pixels) {
            for (uint8_t& c : p) c = random.byte();
            p[3] = std::max({p[0], p[1], p[2], random.byte()});
          }
          const rs::Allocation image = image_from(width, height, pixels);
          script.bind("gIn", image);
          script.set<uint32_t>("width", width);
          script.set<uint32_t>("height", height);
          launch.written = {{"gIn", image}};
          return launch;
        }};
    for (const uint32_t radius : {1u, 254u}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius);
      for (rs::Script* script : {&shipping, &portable}) script->set<uint32_t>("radius", radius);
      EXPECT_TRUE(rs_test::lanes_agree(shipping, portable, blur));
    }
  }
}

}  // namespace
}  // namespace stacksmooth_test
