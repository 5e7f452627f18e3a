// Application API: image files and their metadata.
//
// Turning pixels the way an EXIF orientation says they are to be shown.
#pragma once

#include "rsimage/files/metadata.h"
#include "rsimage/image.h"

namespace rsimage {

// The image as it is meant to be seen when stored with EXIF orientation `orientation`: 1 as it is,
// 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the
// diagonal from the top left (transposed), 6 turned a quarter clockwise, 7 mirrored along the other
// diagonal, 8 turned a quarter anticlockwise. 5 to 8 swap width and height. Throws rsimage::Error for
// a value out of 1..8.
Image orient(const Image& image, int orientation);

// Applies the orientation of `metadata`'s EXIF block to `image` and sets the tag to 1, so that the
// pixels and the metadata agree; nothing happens when the block says 1 or holds no orientation.
void apply_orientation(Image& image, Metadata& metadata);

}  // namespace rsimage
