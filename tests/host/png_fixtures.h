// Small PNG files of every colour type and bit depth, written with libpng, and the RGBA pixels a reader
// must give for each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rsimage/image.h"

namespace host_test {

struct PngFixture {
  std::string label;
  int color_type;  // PNG_COLOR_TYPE_*
  int bit_depth;
  bool transparency;  // a tRNS chunk
  bool interlaced;
};

// Every valid combination, some with tRNS, some interlaced.
std::vector<PngFixture> png_fixtures();

// Writes the fixture's image of the given size to `path`, returning the 8-bit RGBA pixels it holds.
rsimage::Image write_png_fixture(const PngFixture& fixture, uint32_t width, uint32_t height,
                                 const std::filesystem::path& path);

}  // namespace host_test
