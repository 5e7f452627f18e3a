// Implements rsimage/files/orient.h: each of the eight EXIF orientations as the stored pixel that shows at each
// place, and apply_orientation(), which turns the pixels and sets the tag to 1.
#include "rsimage/files/orient.h"

#include <string>

#include "rsimage/error.h"

namespace rsimage {

Image orient(const Image& image, int orientation) {
  require_whole_pixels(image, "orient");
  if (orientation < 1 || orientation > 8)
    throw Error("orient: orientation " + std::to_string(orientation) + " is not one of 1 to 8");
  const uint32_t w = image.width, h = image.height;
  const bool swapped = orientation >= 5;
  Image out = Image::uninitialised(swapped ? h : w, swapped ? w : h);  // every pixel is set below
  for (uint32_t y = 0; y < out.height; ++y) {
    Pixel* row = out.row(y).data();
    for (uint32_t x = 0; x < out.width; ++x) {
      // The stored pixel that shows at (x, y).
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      row[x] = image.at(sx, sy);
    }
  }
  return out;
}

void apply_orientation(Image& image, Metadata& metadata) {
  require_whole_pixels(image, "orient");
  const int orientation = exif_orientation(metadata.exif);
  if (orientation == 1) return;
  image = orient(image, orientation);
  set_exif_orientation(metadata.exif, 1);
}

}  // namespace rsimage
