// The typed classes take their library instances from the context's idle ones: an instance that a caller
// left with other variables, other bindings and its results in its memory computes, taken again, byte
// for byte what a fresh load computes, starting from the library's own defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"
#include "support/test_support.h"

namespace {

using rs::Allocation;
using Bytes = std::vector<std::byte>;

template <typename T>
void append(Bytes& bytes, const T& value) {
  const auto* at = reinterpret_cast<const std::byte*>(&value);
  bytes.insert(bytes.end(), at, at + sizeof(T));
}
void append(Bytes& bytes, const std::string& text) {
  append(bytes, text.size());
  for (char c : text) append(bytes, c);
}
void append(Bytes& bytes, const Allocation& allocation) {
  const Bytes contents = rs_test::contents(allocation);
  bytes.insert(bytes.end(), contents.begin(), contents.end());
}

Allocation random_2d(uint32_t element_size, uint32_t width, uint32_t height, uint64_t seed) {
  const Allocation allocation = Allocation::create_2d(element_size, width, height);
  rs_test::fill_random(allocation, seed);
  return allocation;
}

// One library: `disturb` changes every variable it can, binds and runs; `compute` reads the defaults and
// computes with them where it can, and tells how many idle instances the context had while it ran
// (none, whether it loaded its own or took the only idle one).
struct Library {
  const char* name;
  std::function<void(rs::Context&)> disturb;
  std::function<Bytes(rs::Context&)> compute;
};

// An encoder with its handles bound for a 16 x 16 image, coding it after setup with `quality`.
struct Encoding {
  Allocation count = Allocation::create_1d(4, 1), buffer = Allocation::create_1d(1, 1 << 16);
  Allocation yuv = Allocation::create_2d(16, 16, 16), q = Allocation::create_2d(16, 128, 2);
  Bytes code(rsimage::DctCoder& coder, int32_t quality, uint64_t seed) {
    coder.bind_rsAllocationInfoStore(count);
    coder.bind_rsAllocationWriteBuffer(buffer);
    coder.bind_rsAllocationYUV(yuv);
    coder.bind_rsAllocationQ(q);
    const Allocation pixels = random_2d(4, 16, 16, seed);
    coder.invoke_setup(quality, 16, 16);
    coder.invoke_writeHeaders(16, 16);
    coder.forEach_root(pixels);
    coder.forEach_forwardDCT(pixels);
    coder.invoke_huffmanEncode(128, 2);
    coder.invoke_writeEOI();
    coder.invoke_flushBuffer();
    const auto* bytes = buffer.data();
    return Bytes(bytes, bytes + coder.published_count());
  }
};

Bytes cube_grade(rs::Context& context, bool defaults, uint64_t seed) {
  rsimage::CubeGrade grade(context);
  Bytes result;
  append(result, grade.get_alpha());
  if (!defaults) grade.set_alpha(255);
  const Allocation in = random_2d(4, 12, 9, seed), out = Allocation::create_2d(4, 12, 9);
  grade.bind_rsAllocationIn(in);
  grade.bind_rsAllocationLut(random_2d(4, 512, 512, seed + 1));
  if (defaults)
    grade.forEach_root(out);
  else
    grade.forEach_approximated(out);
  append(result, out);
  append(result, context.idle_instances());
  return result;
}

const Library kLibraries[] = {
    {"dctcoder",
     [](rs::Context& context) {
       rsimage::DctCoder coder(context);
       coder.set_quality(31);
       coder.set_ENCODER_COMMENT("a comment of the caller before");
       Encoding().code(coder, 31, 7);
     },
     [](rs::Context& context) {
       rsimage::DctCoder coder(context);
       Bytes result;
       const int32_t quality = coder.get_quality();
       append(result, quality);
       append(result, coder.get_ENCODER_COMMENT());
       append(result, coder.get_imageWidth());
       append(result, coder.get_imageHeight());
       // The headers carry the library's own comment, the tables the default quality.
       const Bytes stream = Encoding().code(coder, quality, 8);
       result.insert(result.end(), stream.begin(), stream.end());
       append(result, context.idle_instances());
       return result;
     }},
    {"stacksmooth",
     [](rs::Context& context) {
       rsimage::StackSmooth blur(context);
       const Allocation image = random_2d(4, 30, 20, 3);
       blur.bind_gIn(image);
       blur.set_width(30);
       blur.set_height(20);
       blur.set_radius(200);
       Allocation rows = Allocation::create_1d(4, 20);
       for (uint32_t i = 0; i < 20; ++i) rows.at<uint32_t>(i) = i;
       blur.forEach_blur_h(rows);
     },
     [](rs::Context& context) {
       rsimage::StackSmooth blur(context);
       Bytes result;
       append(result, blur.get_width());
       append(result, blur.get_height());
       append(result, blur.get_radius());
       const Allocation image = random_2d(4, 9, 7, 4);
       blur.bind_gIn(image);
       blur.set_width(9);
       blur.set_height(7);
       Allocation columns = Allocation::create_1d(4, 9);
       for (uint32_t i = 0; i < 9; ++i) columns.at<uint32_t>(i) = i;
       blur.forEach_blur_v(columns);  // at the default radius
       append(result, image);
       append(result, context.idle_instances());
       return result;
     }},
    {"crossfade",
     [](rs::Context& context) {
       rsimage::CrossFade fade(context);
       fade.set_alpha(201);
       fade.bind_rsAllocationIn(random_2d(4, 40, 3, 5));
       fade.bind_rsAllocationOut(random_2d(4, 40, 3, 6));
       fade.forEach_setImageAlpha(Allocation::create_2d(4, 40, 3));
     },
     [](rs::Context& context) {
       rsimage::CrossFade fade(context);
       Bytes result;
       append(result, fade.get_alpha());
       fade.bind_rsAllocationIn(random_2d(4, 11, 5, 7));
       fade.bind_rsAllocationOut(random_2d(4, 11, 5, 8));
       const Allocation out = Allocation::create_2d(4, 11, 5);
       fade.forEach_setImageAlpha(out);  // at the default alpha
       append(result, out);
       append(result, context.idle_instances());
       return result;
     }},
    {"cubegrade", [](rs::Context& context) { cube_grade(context, false, 9); },
     [](rs::Context& context) { return cube_grade(context, true, 10); }},
    {"cubeflatten",
     [](rs::Context& context) {
       rsimage::CubeFlatten flatten(context);
       flatten.set_w(64);
       flatten.set_h(3);
       const Allocation in = random_2d(4, 512, 512, 11);
       flatten.bind_rsAllocationIn(in);
       flatten.bind_rsAllocationOut(in);
       flatten.forEach_root(Allocation::create_2d(4, 64, 8));
     },
     [](rs::Context& context) {
       rsimage::CubeFlatten flatten(context);
       Bytes result;
       append(result, flatten.get_w());
       append(result, flatten.get_h());
       flatten.bind_rsAllocationIn(random_2d(4, 512, 512, 12));
       const Allocation out = Allocation::create_2d(4, flatten.get_w(), 3);  // at the default w
       flatten.forEach_root(out);
       append(result, out);
       append(result, context.idle_instances());
       return result;
     }},
};

TEST(ReusedInstance, ComputesWhatAFreshLoadComputes) {
  for (const Library& library : kLibraries) {
    SCOPED_TRACE(library.name);
    rs::Context fresh(1);
    const Bytes expected = library.compute(fresh);

    rs::Context reused(1);
    library.disturb(reused);
    ASSERT_EQ(reused.idle_instances(), 1u) << "the instance went back to the context";
    EXPECT_EQ(library.compute(reused), expected);
    EXPECT_EQ(reused.idle_instances(), 1u);
  }
}

}  // namespace
