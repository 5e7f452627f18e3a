// Colour cubes: 64 x 64 x 64 colour tables indexed by levels (component >> 2), held as 512 x 512 images.
//
// Tiled layout: 8 x 8 tiles of 64 x 64 entries, blue choosing the tile (rsimage/tiled_cube.h, the layout
// that the libraries read too).
// Linear layout: entry b * 4096 + g * 64 + r of the 262144 pixels taken row after row.
#pragma once

#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/progress.h"
#include "rsimage/tiled_cube.h"

namespace rsimage {

constexpr uint32_t kCubeLevels = 64;
constexpr uint32_t kCubeSide = 512;      // width and height of either layout as an image
constexpr uint32_t kCubeEntries = 262144;

// The 8-bit value that stands for `level` (0..63) along an axis: level * 255 / 63 rounded to nearest,
// so level 0 is 0 and level 63 is 255.
constexpr uint8_t level_value(uint32_t level) { return static_cast<uint8_t>((level * 255 + 31) / 63); }

// Position of levels (r, g, b) in the tiled layout.
constexpr uint32_t tiled_x(uint32_t r, uint32_t /*g*/, uint32_t b) { return rsTiledCubeColumn(r, b); }
constexpr uint32_t tiled_y(uint32_t /*r*/, uint32_t g, uint32_t b) { return rsTiledCubeRow(g, b); }

// The identity cube in the tiled layout: entry (r, g, b) = (level_value(r), level_value(g),
// level_value(b), 255).
Image identity_cube();

enum class GradeKernel {
  blend,    // the library's root: blends the entries on either side of the blue value
  nearest,  // the library's approximated: the single entry at the pixel's levels
};

struct GradeOptions {
  int intensity = 255;                   // 0..255: the cube's colour enters with weight (intensity + 1) / 256
  GradeKernel kernel = GradeKernel::blend;
  Progress progress;                     // rows graded of the image's rows
};

// The image recoloured through `cube` (512 x 512, tiled layout) and mixed with the source by the
// intensity; every result pixel is opaque. Throws rsimage::Error for a cube of another size, an intensity
// out of range and an image of 4 GiB or more.
Image grade(rs::Context& context, const Image& image, const Image& cube, const GradeOptions& options = {});

// The cube (512 x 512, tiled layout) rearranged into the linear layout, as a 512 x 512 image: a Hald table
// of level 8 (rsimage/hald.h).
Image flatten(rs::Context& context, const Image& tiled_cube);

}  // namespace rsimage
