// Image memory: pixels are left undefined only where asked, though large blocks are handed from one image
// to the next.
#include <gtest/gtest.h>

#include <algorithm>

#include "rsimage/image.h"

namespace {

using rsimage::Image;
using rsimage::Pixel;

bool every_pixel_is(const Image& image, Pixel value) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [&](const Pixel& p) { return p == value; });
}

// A small image and two of several MiB (whose freed memory is kept for the next image of its size, and
// let go for one of another size).
TEST(Image, IsFilledWhateverItsMemoryHeldBefore) {
  for (const auto& [width, height] : {std::pair{7u, 5u}, std::pair{1500u, 1000u}, std::pair{1700u, 1100u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    { const Image dirty(width, height, {1, 2, 3, 4}); }
    const Image zero(width, height);
    EXPECT_TRUE(every_pixel_is(zero, Pixel{}));
    { const Image dirty(width, height, {5, 6, 7, 8}); }
    const Image filled(width, height, {9, 8, 7, 6});
    EXPECT_TRUE(every_pixel_is(filled, Pixel{9, 8, 7, 6}));
    EXPECT_TRUE(every_pixel_is(zero, Pixel{})) << "two images share their memory";

    const Image undefined = Image::uninitialised(width, height);
    EXPECT_EQ(undefined.width, width);
    EXPECT_EQ(undefined.height, height);
    EXPECT_EQ(undefined.pixels.size(), size_t{width} * height);
  }
}

// Two large images alive at once, made as a result is (left undefined) and then written, never share memory.
TEST(Image, LargeImagesAliveTogetherHaveTheirOwnPixels) {
  { const Image freed(2000, 1000, {1, 1, 1, 1}); }
  Image a = Image::uninitialised(2000, 1000), b = Image::uninitialised(2000, 1000);
  std::fill(a.pixels.begin(), a.pixels.end(), Pixel{10, 20, 30, 40});
  std::fill(b.pixels.begin(), b.pixels.end(), Pixel{50, 60, 70, 80});
  EXPECT_TRUE(every_pixel_is(a, Pixel{10, 20, 30, 40}));
  EXPECT_TRUE(every_pixel_is(b, Pixel{50, 60, 70, 80}));
  Image moved = std::move(a);
  a = Image(2000, 1000, {1, 2, 3, 4});
  EXPECT_TRUE(every_pixel_is(moved, Pixel{10, 20, 30, 40}));
  EXPECT_TRUE(every_pixel_is(a, Pixel{1, 2, 3, 4}));
}

}  // namespace
