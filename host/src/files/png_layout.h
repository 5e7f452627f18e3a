// The colour type a PNG is written in, chosen from the pixels and the stored form of their source, and
// the packing of RGBA rows into it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rsimage/files/stored_form.h"
#include "rsimage/image.h"

namespace rsimage::detail {

struct PngLayout {
  int color_type = 0;                // a PNG_COLOR_TYPE_
  uint32_t channels = 3;             // bytes a pixel in the file's rows
  std::vector<Pixel> palette;        // for PNG_COLOR_TYPE_PALETTE
  std::vector<uint8_t> index_of;     // with `palette`: a pixel's index, found through find_index
  bool transparent_palette = false;  // some palette colour is not opaque: a tRNS chunk

  // The palette index of `p` (the palette holds it).
  uint8_t find_index(Pixel p) const;
};

// RGB for an opaque image, RGBA otherwise; gray (and alpha) for a gray source whose pixels are all
// still gray; the source's palette while every pixel is one of its colours.
PngLayout choose_png_layout(const Image& image, const StoredForm& like);

// One row of RGBA pixels as the layout's bytes (layout.channels a pixel) into `out`.
void pack_png_row(const PngLayout& layout, std::span<const Pixel> row, uint8_t* out);

}  // namespace rsimage::detail
