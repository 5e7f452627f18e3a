// Implements rsimage/operations/colour_table.h: the tiled cube's 64 levels as a table, and the check that
// a table is whole.
#include "rsimage/operations/colour_table.h"

#include <cmath>
#include <string>

#include "rsimage/cube_layout.h"
#include "rsimage/error.h"

namespace rsimage {

ColourTable tiled_cube_table(const Image& tiled_cube) {
  require_whole_pixels(tiled_cube, "tiled_cube_table", "cube");
  // Must precede the loops, which read pixels at tiled positions computed for a cube of exactly
  // this size.
  if (tiled_cube.width != kCubeSide || tiled_cube.height != kCubeSide)
    throw Error("tiled_cube_table: the cube is " + std::to_string(tiled_cube.width) + " x " +
                std::to_string(tiled_cube.height) + " pixels; a colour cube is 512 x 512");
  ColourTable table;
  table.size = kCubeLevels;
  table.entries.resize(kCubeEntries);
  // Red runs fastest and blue slowest in the table, whatever the tile layout of the image. With 64
  // levels, r = 1, g = 2, b = 3 lands in entry (3 * 64 + 2) * 64 + 1 = 12417.
  for (uint32_t b = 0; b < kCubeLevels; ++b)
    for (uint32_t g = 0; g < kCubeLevels; ++g)
      for (uint32_t r = 0; r < kCubeLevels; ++r) {
        // Only the colour components are taken; the pixel's alpha is dropped. The largest
        // component, 255, becomes 65535, which just fits uint16_t.
        const Pixel& p = tiled_cube.at(tiled_x(r, g, b), tiled_y(r, g, b));
        // c / 255 as 16 bits: c * 257, exactly.
        table.entries[(b * kCubeLevels + g) * kCubeLevels + r] = {static_cast<uint16_t>(p.r * 257),
                                                                  static_cast<uint16_t>(p.g * 257),
                                                                  static_cast<uint16_t>(p.b * 257)};
      }
  return table;
}

void require_whole_table(const ColourTable& table, std::string_view operation) {
  const std::string name(operation);
  // Checked first because it also bounds the count below: at most 256 * 256 * 256 = 16777216, so
  // the product cannot overflow.
  if (table.size < 2 || table.size > 256)
    throw Error(name + ": a colour table has 2 to 256 grid points per axis, not " + std::to_string(table.size));
  const size_t count = size_t{table.size} * table.size * table.size;
  if (table.entries.size() != count)
    throw Error(name + ": the table holds " + std::to_string(table.entries.size()) + " entries, not the " +
                std::to_string(count) + " of " + std::to_string(table.size) + " points per axis");
  // NaN and infinite bounds fail the finite tests, and equal bounds fail the strict comparison.
  // The last test refuses an axis so narrow that dividing by its width overflows to infinity.
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(table.domain_min[axis]) || !std::isfinite(table.domain_max[axis]) ||
        !(table.domain_min[axis] < table.domain_max[axis]) ||
        !std::isfinite(1.0 / (table.domain_max[axis] - table.domain_min[axis])))
      throw Error(name + ": the table's domain must be finite with its minimum below its maximum on every axis");
}

}  // namespace rsimage
