// Turning pixels by the EXIF orientation: each of the eight on a picture whose every pixel differs, and
// apply_orientation keeping the pixels and the EXIF block in agreement.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::Image;

// A 3 x 2 picture stored as the rows A B C / D E F.
Image stored_picture() {
  Image stored(3, 2);
  for (size_t i = 0; i < 6; ++i) stored.pixels[i] = {uint8_t(40 * i), uint8_t(250 - 30 * i), uint8_t(i * i * 7), 255};
  return stored;
}

// The picture as its letters, rows top to bottom: "ABC/DEF" for the stored one.
std::string letters(const Image& image, const Image& stored) {
  std::string shown;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (y > 0) shown += '/';
    for (uint32_t x = 0; x < image.width; ++x) {
      const auto found = std::find(stored.pixels.begin(), stored.pixels.end(), image.at(x, y));
      shown += found == stored.pixels.end() ? '?' : char('A' + (found - stored.pixels.begin()));
    }
  }
  return shown;
}

// How the stored A B C / D E F is to be shown for each orientation, as the EXIF standard defines them
// (the row and column of the stored picture that go to the top and the left).
const struct {
  int orientation;
  const char* shown;
} kShown[] = {{1, "ABC/DEF"},   {2, "CBA/FED"},   {3, "FED/CBA"},   {4, "DEF/ABC"},
              {5, "AD/BE/CF"},  {6, "DA/EB/FC"},  {7, "FC/EB/DA"},  {8, "CF/BE/AD"}};

TEST(Orient, TurnsThePixelsAsEachOrientationSays) {
  const Image stored = stored_picture();
  for (const auto& [orientation, shown] : kShown) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(letters(rsimage::orient(stored, orientation), stored), shown);
  }
  for (const int wrong : {0, 9, -1})
    host_test::expect_refused({{"orientation", [&] { rsimage::orient(stored, wrong); }, "is not one of 1 to 8"}});
}

// The pixels turned as the tag says and the tag then 1, in either byte order; the rest of the metadata
// untouched. A tag of 1, out of range or absent leaves both as they are.
TEST(Orient, ApplyingTheOrientationSetsTheTagToOne) {
  const Image stored = stored_picture();
  for (const bool little : {true, false})
    for (const auto& [orientation, shown] : kShown) {
      SCOPED_TRACE(testing::Message() << (little ? "II" : "MM") << ", orientation " << orientation);
      const rsimage::Metadata tagged{host_test::exif_with_orientation(little, orientation, 2, 0),
                                     {std::byte{'x'}}, {std::byte{'p'}}};
      rsimage::Metadata metadata = tagged;
      Image image = stored;
      rsimage::apply_orientation(image, metadata);
      EXPECT_EQ(letters(image, stored), shown);
      EXPECT_TRUE(metadata.exif == host_test::exif_with_orientation(little, 1, 2, 0));
      EXPECT_TRUE(metadata.xmp == tagged.xmp && metadata.icc == tagged.icc);
    }
  for (const rsimage::Metadata& untagged :
       {rsimage::Metadata{}, rsimage::Metadata{host_test::exif_with_orientation(true, 9)}}) {
    rsimage::Metadata metadata = untagged;
    Image image = stored;
    rsimage::apply_orientation(image, metadata);
    EXPECT_TRUE(image == stored);
    EXPECT_TRUE(metadata == untagged);
  }
}

}  // namespace
