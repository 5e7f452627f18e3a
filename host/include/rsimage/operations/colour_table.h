// Application type: a colour table at its own size, as a .cube file, a Hald picture or a tiled cube holds
// it, for the smooth grade (rsimage/operations/smooth_grade.h), which interpolates in it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rsimage/image.h"

namespace rsimage {

// One entry: red, green and blue, 0..65535 for 0..1.
struct TableEntry {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// `size` grid points per axis (2..256) and size^3 entries, red fastest, then green, then blue. Input value
// v (0..255) of a component stands for v / 255 and lies (v / 255 - min) / (max - min) of the way along
// its axis of the grid (clamped to it), as in a .cube file's domain.
struct ColourTable {
  uint32_t size = 0;
  std::array<double, 3> domain_min{0, 0, 0}, domain_max{1, 1, 1};
  std::vector<TableEntry> entries;
};

// The 64-level table that a 512 x 512 tiled cube holds (level L standing for L / 63, the 8-bit value c
// for c / 255). Throws rsimage::Error for a picture of another size.
ColourTable tiled_cube_table(const Image& tiled_cube);

// Throws rsimage::Error naming `operation` unless the table is whole: a size from 2 to 256, size^3
// entries, and a finite domain with min below max on every axis.
void require_whole_table(const ColourTable& table, std::string_view operation);

}  // namespace rsimage
