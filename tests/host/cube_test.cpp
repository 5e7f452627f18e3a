// grade and flatten through the real cube libraries, against the kernels' formulas evaluated here, and
// the checks of their typed classes.
#include <gtest/gtest.h>


#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rs::Allocation;
using rsimage::Image;
using rsimage::Pixel;

// Looks up the cube entry for three levels of 0 to 63. The 64 x 64 x 64 = 262144 entries lie in a
// 512 x 512 picture, and the formulas here know their layout only through this lookup.
const Pixel& entry(const Image& cube, int r, int g, int b) { return cube.at(rsimage::tiled_x(r, g, b), rsimage::tiled_y(r, g, b)); }

// Weighs t by (intensity + 1) / 256, so 255 gives exactly t, while 0 still moves by 1/256: from
// 255 towards 0 it gives 254, because the shift rounds negative values down. With s = 200, t = 100
// and intensity 127 the step is -12800 >> 8 = -50, giving 150.
int mix(int s, int t, int intensity) { return s + (((t - s) * (intensity + 1)) >> 8); }

// The blend kernel: the entries at the blue levels on either side of the pixel's blue, blended by the
// blue fraction for every component.
Pixel graded(const Pixel& p, const Image& cube, int intensity, rsimage::GradeKernel kernel) {
  // Red and green drop to their 6-bit level in both kernels; only blue is ever interpolated.
  const int r = p.r >> 2, g = p.g >> 2;
  int q[3];
  if (kernel == rsimage::GradeKernel::nearest) {
    const Pixel& e = entry(cube, r, g, p.b >> 2);
    q[0] = e.r, q[1] = e.g, q[2] = e.b;
  } else {
    // Adding 3 rounds up to the next level: blue 101 lies between 25 and 26 with w = 1, while blue
    // 100 gives 25 twice with w = 0. From 253 up the sum would reach level 64, past the cube, so
    // it is held at 63.
    const int low = p.b >> 2, high = p.b + 3 > 255 ? 63 : (p.b + 3) >> 2, w = p.b & 3;
    const Pixel& lo = entry(cube, r, g, low);
    const Pixel& hi = entry(cube, r, g, high);
    // The division truncates towards zero, unlike the shift in mix: a difference of -6 with w = 1
    // gives -1, where a shift would give -2.
    q[0] = lo.r + w * (hi.r - lo.r) / 4;
    q[1] = lo.g + w * (hi.g - lo.g) / 4;
    q[2] = lo.b + w * (hi.b - lo.b) / 4;
  }
  // The casts cannot wrap, since each blend stays between its two ends. Alpha is 255 whatever the
  // source holds.
  return {uint8_t(mix(p.r, q[0], intensity)), uint8_t(mix(p.g, q[1], intensity)), uint8_t(mix(p.b, q[2], intensity)), 255};
}

TEST(Grade, AppliesTheCubeWithEitherKernelAtAnyIntensity) {
  rs::Context context;
  const Image image = host_test::random_image(45, 29, 1);
  const Image cube = host_test::random_image(512, 512, 2);
  for (const auto kernel : {rsimage::GradeKernel::blend, rsimage::GradeKernel::nearest})
    for (const int intensity : {0, 1, 127, 200, 255}) {
      SCOPED_TRACE("intensity " + std::to_string(intensity));
      const Image result = rsimage::grade(context, image, cube, {.intensity = intensity, .kernel = kernel});
      for (size_t i = 0; i < image.pixels.size(); ++i)
        ASSERT_EQ(result.pixels[i], graded(image.pixels[i], cube, intensity, kernel)) << "pixel " << i;
    }
}

// An image of several MiB (on huge pages, its memory taken over by the next result of its size), graded
// twice in a row: both results are right and neither the source nor the cube changes.
TEST(Grade, LargeImageTwiceInARow) {
  rs::Context context;
  const Image image = host_test::random_image(1100, 1000, 5);
  const Image cube = host_test::random_image(512, 512, 6);
  const Image image_before = image, cube_before = cube;
  for (const auto kernel : {rsimage::GradeKernel::blend, rsimage::GradeKernel::nearest}) {
    // The result dies at the end of each pass, so its memory is free again when the second kernel
    // runs.
    const Image result = rsimage::grade(context, image, cube, {.intensity = 200, .kernel = kernel});
    // Checked first because the loop indexes the result by the source's size.
    ASSERT_EQ(result.pixels.size(), image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i)
      ASSERT_EQ(result.pixels[i], graded(image.pixels[i], cube, 200, kernel)) << "pixel " << i;
  }
  EXPECT_EQ(image, image_before);
  EXPECT_EQ(cube, cube_before);
}

// Handed over, the image is graded where it lies and comes back with exactly the pixels of a graded copy,
// whatever its size (one pixel, a short row, several bands of rows) and however many threads share it.
// Handed the cube itself, the grade reads a whole cube as the copying call does.
TEST(Grade, InPlaceGivesTheSamePixelsAsACopy) {
  const Image cube = host_test::random_image(512, 512, 7);
  struct Case {
    uint32_t width, height;
    int intensity;
    rsimage::GradeKernel kernel;
  };
  const Case cases[] = {
      {1, 1, 255, rsimage::GradeKernel::blend},      {7, 3, 0, rsimage::GradeKernel::nearest},
      {33, 17, 200, rsimage::GradeKernel::blend},    {33, 17, 130, rsimage::GradeKernel::nearest},
      {640, 480, 255, rsimage::GradeKernel::blend},  {1031, 300, 99, rsimage::GradeKernel::nearest},
  };
  uint64_t seed = 70;
  for (const Case& c : cases) {
    const Image image = host_test::random_image(c.width, c.height, ++seed);
    const rsimage::GradeOptions options{.intensity = c.intensity, .kernel = c.kernel};
    for (const unsigned threads : rs_test::thread_counts()) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(threads) + " threads");
      rs::Context context(threads);
      // Passing a const image selects the copying behaviour, which the tests above hold to the
      // formulas, so it can serve as the reference here.
      const Image expected = rsimage::grade(context, image, cube, options);
      Image source = image;
      // Taken before the move: finding the same address in the result is what proves that the
      // pixels were graded in their own memory.
      const rsimage::Pixel* memory = source.pixels.data();
      const Image result = rsimage::grade(context, std::move(source), cube, options);
      EXPECT_EQ(result, expected);
      EXPECT_EQ(result.pixels.data(), memory) << "graded in a copy";
    }
  }
  rs::Context context;
  Image own = cube;
  // Source and cube are one object here. Writing over it would change entries that later pixels
  // still look up, so the call must leave it intact, as the comparison of own with cube confirms.
  EXPECT_EQ(rsimage::grade(context, std::move(own), own, {.intensity = 180}),
            rsimage::grade(context, cube, cube, {.intensity = 180}));
  EXPECT_EQ(own, cube);
}

TEST(Grade, IdentityCubeAtFullIntensityGivesTheLevelValues) {
  rs::Context context(2);
  const Image image = host_test::random_image(16, 16, 3);
  // Intensity is left at its default, and the expected values need that to be full weight:
  // anything less would mix the source back in.
  const Image result = rsimage::grade(context, image, rsimage::identity_cube(), {.kernel = rsimage::GradeKernel::nearest});
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Pixel p = image.pixels[i];
    ASSERT_EQ(result.pixels[i], (Pixel{rsimage::level_value(p.r >> 2), rsimage::level_value(p.g >> 2),
                                       rsimage::level_value(p.b >> 2), 255}));
  }
}

TEST(Grade, RefusesCubesAndIntensitiesOutOfRange) {
  rs::Context context(1);
  // Returns the refusal's text, or "accepted", so that a call wrongly let through shows up as a
  // readable mismatch.
  const auto message = [&](const Image& cube, int intensity) {
    try {
      rsimage::grade(context, Image(4, 4), cube, {.intensity = intensity});
    } catch (const rsimage::Error& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(Image(512, 256), 255), "grade: the cube is 512 x 256 pixels; a colour cube is 512 x 512");
  EXPECT_EQ(message(rsimage::identity_cube(), 256), "grade: intensity 256 is out of range; it must be 0 to 255");
  EXPECT_EQ(message(rsimage::identity_cube(), -1), "grade: intensity -1 is out of range; it must be 0 to 255");
}

TEST(Flatten, GivesTheLinearLayout) {
  rs::Context context;
  const Image tiled = host_test::random_image(512, 512, 4);
  const Image linear = rsimage::flatten(context, tiled);
  ASSERT_EQ(linear.width, 512u);
  ASSERT_EQ(linear.height, 512u);
  // Entry a = r + 64 g + 4096 b, so red runs fastest. Entry 4161 = 4096 + 64 + 1 is level 1 of all
  // three colours.
  for (uint32_t a = 0; a < rsimage::kCubeEntries; ++a)
    ASSERT_EQ(linear.pixels[a], entry(tiled, a % 64, a / 64 % 64, a / 4096)) << "entry " << a;
  EXPECT_THROW(rsimage::flatten(context, Image(256, 256)), rsimage::Error);
}

// Through flatten, write_cube and parse_cube a tiled cube comes back unchanged.
TEST(Flatten, CubeFileRoundTrip) {
  rs::Context context;
  // Opaque, because .cube text carries three colours and no alpha; a random alpha could not come
  // back.
  const Image tiled = host_test::random_image(512, 512, 6, true);
  rsimage::VectorSink sink;
  rsimage::write_cube(sink, rsimage::flatten(context, tiled));
  std::istringstream text(std::string(reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size()));
  EXPECT_EQ(rsimage::parse_cube(text, "round trip"), tiled);
}

using host_test::expect_refused;

TEST(CubeGrade, RefusesWhatTheKernelsWouldReadPast) {
  rs::Context context(2);
  rsimage::CubeGrade grader(context);
  const Allocation lut = Allocation::create_2d(4, 512, 512);
  const Allocation out = Allocation::create_2d(4, 20, 10);
  grader.bind_rsAllocationLut(lut);
  // The cases share the grader and run in order: the unbound source must come before the first
  // bind of rsAllocationIn, and the refused small cube must leave lut bound for the case that
  // writes to the cube. Sizes of source and output are compared at launch, so binding the 19 x 10
  // source is itself accepted.
  expect_refused({
      {"intensity 256", [&] { grader.set_alpha(256); }, "intensity 256 is out of range; it must be 0 to 255"},
      {"small cube", [&] { grader.bind_rsAllocationLut(Allocation::create_2d(4, 512, 511)); }, "the cube is 512 x 511 elements"},
      {"source unbound", [&] { grader.forEach_root(out); }, "rsAllocationIn is not bound"},
      {"source smaller than the output",
       [&] { grader.bind_rsAllocationIn(Allocation::create_2d(4, 19, 10)); grader.forEach_approximated(out); },
       "rsAllocationIn is 19 x 10 elements; this call touches 20 x 10"},
      {"output is the cube", [&] { grader.bind_rsAllocationIn(lut); grader.forEach_root(lut); }, "the output is the cube"},
      {"output of wrong elements", [&] { grader.forEach_root(Allocation::create_2d(16, 4, 4)); }, "the output has elements of 16 bytes"},
  });
  grader.bind_rsAllocationIn(out);
  grader.set_alpha(255);
  EXPECT_EQ(grader.get_alpha(), 255);
  grader.forEach_root(out);  // grading in place is allowed
}

TEST(CubeFlatten, RefusesLaunchesPastTheCube) {
  rs::Context context(2);
  rsimage::CubeFlatten flattener(context);
  EXPECT_EQ(flattener.get_w(), 512u);
  EXPECT_EQ(flattener.get_h(), 512);
  const Allocation tiled = Allocation::create_2d(4, 512, 512);
  const Allocation out = Allocation::create_2d(4, 512, 512);
  // Order matters here too, since w and the source carry over from case to case. The launch wider
  // than w covers a single row, so its cell count cannot be the reason. The 1024 x 300 launch has
  // 307200 cells, too many as well, yet the width is what must be reported.
  expect_refused({
      {"w 0", [&] { flattener.set_w(0); }, "w must not be 0"},
      {"source unbound", [&] { flattener.forEach_root(out); }, "rsAllocationIn is not bound"},
      {"output is the source", [&] { flattener.bind_rsAllocationIn(tiled); flattener.forEach_root(tiled); },
       "the output is rsAllocationIn"},
      {"too many rows", [&] { flattener.forEach_root(Allocation::create_2d(4, 512, 513)); },
       "the launch covers 262656 cells; a cube has 262144 entries"},
      {"wider than w", [&] { flattener.set_w(256); flattener.forEach_root(out, rs::LaunchOptions{.y = rs::Range{0, 1}}); },
       "the launch is 512 cells wide, more than w = 256"},
      {"index past the cube", [&] { flattener.set_w(512); flattener.forEach_root(Allocation::create_2d(4, 1024, 300)); },
       "the launch is 1024 cells wide, more than w = 512"},
      {"small source", [&] { flattener.bind_rsAllocationIn(Allocation::create_2d(4, 512, 500)); flattener.forEach_root(out); },
       "rsAllocationIn is 512 x 500 elements; this call touches 512 x 512"},
  });
  // A sub-range of rows touches only its own part of the cube.
  flattener.bind_rsAllocationIn(Allocation::create_2d(4, 512, 64));
  // Eight rows of 512 cells are 4096 entries, the whole first blue level, so 64 rows of source are
  // enough, although 500 were too few for the full launch.
  flattener.forEach_root(out, rs::LaunchOptions{.y = rs::Range{0, 8}});
}

}  // namespace
