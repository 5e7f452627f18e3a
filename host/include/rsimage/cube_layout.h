// Core type: the two layouts of a colour cube, which the cube operations write and the typed library
// classes check. A cube is a 64 x 64 x 64 colour table indexed by levels (component >> 2), held as a
// 512 x 512 image.
//
// Tiled layout: 8 x 8 tiles of 64 x 64 entries, blue choosing the tile (rsimage/tiled_cube.h, the layout
// that the libraries read too).
// Linear layout: entry b * 4096 + g * 64 + r of the 262144 pixels taken row after row.
#pragma once

#include <cstdint>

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

}  // namespace rsimage
