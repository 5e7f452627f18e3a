// Every operation over views of memory the caller owns: packed, padded and odd rows, 3 channels, 1 x 1
// and a rectangle inside a larger picture give the same bytes as the same pixels in an Image, and the
// memory around a view's pixels is never written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::ConstImageView;
using rsimage::Image;
using rsimage::ImageView;

struct Layout {
  const char* name;
  uint32_t channels;
  uint32_t left, top, right;  // pixels of the larger picture around the view
  uint32_t pad;               // bytes at the end of each of its rows
  bool single = false;        // a view of 1 x 1 pixels
};

const Layout kLayouts[] = {
    {"packed RGBA", 4, 0, 0, 0, 0},
    {"padded rows", 4, 0, 0, 0, 12},
    {"odd stride", 4, 0, 0, 0, 3},
    {"RGB", 3, 0, 0, 0, 0},
    {"padded RGB", 3, 0, 0, 0, 5},
    {"1 x 1", 4, 0, 0, 0, 0, true},
    {"sub-rectangle", 4, 5, 3, 2, 8},
    {"RGB sub-rectangle", 3, 2, 4, 3, 1},
};

constexpr uint8_t kUntouched = 0xA5;

// A picture in memory of its own, every byte kUntouched at first, and the view of `layout` inside it.
class Buffer {
 public:
  Buffer(const Layout& layout, uint32_t width, uint32_t height) {
    const size_t stride = size_t{layout.left + width + layout.right} * layout.channels + layout.pad;
    bytes_.assign(stride * (layout.top + height + 2), kUntouched);
    view = ImageView(bytes_.data() + layout.top * stride + layout.left * layout.channels, width, height, stride,
                     layout.channels);
  }
  Buffer(const Layout& layout, const Image& pixels) : Buffer(layout, pixels.width, pixels.height) {
    for (uint32_t y = 0; y < pixels.height; ++y)
      for (uint32_t x = 0; x < pixels.width; ++x)
        std::memcpy(view.row(y) + size_t{x} * view.channels(), &pixels.at(x, y), view.channels());
  }

  // The view's pixels as RGBA (alpha 255 for 3 channels).
  Image pixels() const {
    Image image(view.width(), view.height(), {0, 0, 0, 255});
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x)
        std::memcpy(&image.at(x, y), view.row(y) + size_t{x} * view.channels(), view.channels());
    return image;
  }

  // Whether every byte outside the view's pixels is still kUntouched.
  bool untouched_outside() const {
    std::vector<bool> inside(bytes_.size());
    for (uint32_t y = 0; y < view.height(); ++y)
      for (size_t i = 0; i < view.row_bytes(); ++i) inside[size_t(view.row(y) - bytes_.data()) + i] = true;
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (!inside[i] && bytes_[i] != kUntouched) return false;
    return true;
  }

  ImageView view;

 private:
  std::vector<uint8_t> bytes_;
};

// The pixels as a view of `channels` holds them: a 3-channel view keeps no alpha.
Image as_held(Image image, uint32_t channels) {
  if (channels == 3)
    for (rsimage::Pixel& p : image.pixels) p.a = 255;
  return image;
}

// An operation of one or two sources, in its three forms: on Images, on views giving an Image, into a view.
struct Operation {
  const char* name;
  uint32_t width, height;
  std::function<Image(rs::Context&, const Image&, const Image&)> on_images;
  std::function<Image(rs::Context&, ConstImageView, ConstImageView)> on_views;
  std::function<void(rs::Context&, ConstImageView, ConstImageView, ImageView)> into;
  bool in_place = true;  // the result may be written over the first source
};

std::vector<Operation> operations(const Image& cube) {
  const rsimage::BlurOptions straight{.radius = 3}, premultiplied{.radius = 2, .alpha = rsimage::AlphaMode::premultiplied};
  const rsimage::GradeOptions blend{.intensity = 200}, nearest{.kernel = rsimage::GradeKernel::nearest};
  const rsimage::FadeOptions fade{.alpha = 77};
  return {
      {"blur", 37, 23,
       [=](rs::Context& c, const Image& a, const Image&) { return rsimage::stack_blur(c, a, straight); },
       [=](rs::Context& c, ConstImageView a, ConstImageView) { return rsimage::stack_blur(c, a, straight); },
       [=](rs::Context& c, ConstImageView a, ConstImageView, ImageView out) { rsimage::stack_blur(c, a, straight, out); }},
      {"blur of premultiplied pixels", 37, 23,
       [=](rs::Context& c, const Image& a, const Image&) { return rsimage::stack_blur(c, a, premultiplied); },
       [=](rs::Context& c, ConstImageView a, ConstImageView) { return rsimage::stack_blur(c, a, premultiplied); },
       [=](rs::Context& c, ConstImageView a, ConstImageView, ImageView out) { rsimage::stack_blur(c, a, premultiplied, out); }},
      {"grade", 37, 23,
       [=, &cube](rs::Context& c, const Image& a, const Image&) { return rsimage::grade(c, a, cube, blend); },
       [=, &cube](rs::Context& c, ConstImageView a, ConstImageView) { return rsimage::grade(c, a, cube, blend); },
       [=, &cube](rs::Context& c, ConstImageView a, ConstImageView, ImageView out) { rsimage::grade(c, a, cube, blend, out); }},
      {"grade through a cube in a view", 37, 23,
       [=](rs::Context& c, const Image& a, const Image& b) { return rsimage::grade(c, a, b, nearest); },
       [=](rs::Context& c, ConstImageView a, ConstImageView b) { return rsimage::grade(c, b, a, nearest); },
       [=](rs::Context& c, ConstImageView a, ConstImageView b, ImageView out) { rsimage::grade(c, b, a, nearest, out); },
       false},
      {"fade", 37, 23,
       [=](rs::Context& c, const Image& a, const Image& b) { return rsimage::crossfade(c, a, b, fade); },
       [=](rs::Context& c, ConstImageView a, ConstImageView b) { return rsimage::crossfade(c, a, b, fade); },
       [=](rs::Context& c, ConstImageView a, ConstImageView b, ImageView out) { rsimage::crossfade(c, a, b, fade, out); }},
      {"flatten", 512, 512,
       [](rs::Context& c, const Image& a, const Image&) { return rsimage::flatten(c, a); },
       [](rs::Context& c, ConstImageView a, ConstImageView) { return rsimage::flatten(c, a); },
       [](rs::Context& c, ConstImageView a, ConstImageView, ImageView out) { rsimage::flatten(c, a, out); }},
  };
}

TEST(ImageViews, EveryOperationGivesWhatTheSamePixelsAsAnImageGive) {
  rs::Context context(3);
  const Image cube = host_test::random_image(512, 512, 9);
  for (const Operation& operation : operations(cube)) {
    for (const Layout& layout : kLayouts) {
      const bool cube_in_view = std::string(operation.name) == "grade through a cube in a view";
      if (layout.single && (operation.width == 512 || cube_in_view)) continue;
      SCOPED_TRACE(std::string(operation.name) + " over " + layout.name);
      const uint32_t width = layout.single ? 1 : operation.width, height = layout.single ? 1 : operation.height;
      // The first source is in the layout; the second is the cube for a grade through a viewed cube, else a
      // second picture of the size.
      const Image first = as_held(host_test::random_image(cube_in_view ? 512 : width, cube_in_view ? 512 : height, 1),
                                  layout.channels);
      const Image second = host_test::random_image(width, height, 2);
      Buffer source(layout, first);
      const Image expected = cube_in_view ? operation.on_images(context, second, first)
                                          : operation.on_images(context, first, second);

      EXPECT_EQ(operation.on_views(context, source.view, second), expected);
      Buffer out(layout, expected.width, expected.height);
      operation.into(context, source.view, second, out.view);
      EXPECT_EQ(out.pixels(), as_held(expected, layout.channels));
      EXPECT_TRUE(out.untouched_outside());
      EXPECT_EQ(source.pixels(), first) << "the source changed";
      if (operation.in_place && expected.width == width) {
        operation.into(context, source.view, second, source.view);
        EXPECT_EQ(source.pixels(), as_held(expected, layout.channels)) << "in place";
      }
      EXPECT_TRUE(source.untouched_outside());
    }
  }
}

// The encoder and the file writers read a view as they read the Image of its pixels.
TEST(ImageViews, EncodeAndWriteGiveTheImagesBytes) {
  rs::Context context(2);
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const uint32_t width = layout.single ? 1 : 45, height = layout.single ? 1 : 19;
    const Image image = as_held(host_test::random_image(width, height, 3), layout.channels);
    const Buffer buffer(layout, image);
    const rsimage::EncodeOptions encode{.quality = 90, .stripe_rows = 8};
    rsimage::VectorSink from_view, from_image;
    rsimage::encode_jpeg(context, buffer.view, from_view, encode);
    rsimage::ImageRowSource rows(image);
    rsimage::encode_jpeg(context, rows, from_image, encode);
    EXPECT_EQ(from_view.bytes(), from_image.bytes()) << "JPEG";
    for (const rsimage::ImageFormat format : {rsimage::ImageFormat::png, rsimage::ImageFormat::pam}) {
      rsimage::VectorSink view_file, image_file;
      rsimage::write_image(view_file, ConstImageView(buffer.view), {.format = format});
      rsimage::write_image(image_file, image, format);
      EXPECT_EQ(view_file.bytes(), image_file.bytes()) << "format " << int(format);
    }
  }
}

TEST(ImageViews, RefusesLayoutsThatDoNotHoldTheirPixels) {
  uint8_t memory[64] = {};
  rs::Context context(1);
  const Image cube = rsimage::identity_cube();
  Image small(4, 4);
  host_test::expect_refused({
      {"two channels", [&] { ConstImageView(memory, 2, 2, 0, 2); }, "2 channels"},
      {"a stride shorter than a row", [&] { ConstImageView(memory, 4, 2, 15, 4); }, "shorter than a row"},
      {"no memory", [&] { ConstImageView(nullptr, 1, 1); }, "no memory"},
      {"a rectangle outside", [&] { ConstImageView(memory, 4, 4).sub(1, 1, 4, 1); }, "does not lie inside"},
      {"an output of another size",
       [&] { rsimage::grade(context, small, cube, {}, ImageView(memory, 2, 2)); }, "the output view is 2 x 2"},
  });
}

}  // namespace
