// Implements png_layout.h. The palette is looked up through a table sorted by colour: at most 256
// entries, so a binary search of eight steps a pixel.
#include "files/png_layout.h"

#include <png.h>

#include <algorithm>
#include <bit>

namespace rsimage::detail {
namespace {

// All four channels take part, so two pixels of one colour but different alpha get different keys.
// The order of the keys has no meaning beyond being the same in the sort and in the search.
uint32_t key(Pixel p) { return std::bit_cast<uint32_t>(p); }

bool all_gray(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](Pixel p) { return p.r == p.g && p.g == p.b; });
}

bool all_opaque(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](Pixel p) { return p.a == 255; });
}

// The colours of the palette sorted, each with its index.
std::vector<std::pair<uint32_t, uint8_t>> sorted_palette(const std::vector<Pixel>& palette) {
  std::vector<std::pair<uint32_t, uint8_t>> sorted;
  // An index has to fit in a byte, hence the stop at 256. A colour listed twice sorts by index, so
  // its lowest index comes first.
  for (size_t i = 0; i < palette.size() && i < 256; ++i) sorted.emplace_back(key(palette[i]), static_cast<uint8_t>(i));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

}  // namespace

uint8_t PngLayout::find_index(Pixel p) const {
  // index_of holds the sorted keys' indices; the keys themselves are the palette's, sorted alike.
  size_t low = 0, high = index_of.size();
  // A lower bound: it ends on the first key not below that of `p`. With one colour at indices 0
  // and 2, it gives 0. Equality is not tested, as choose_png_layout takes a palette only when
  // every pixel is in it.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (key(palette[index_of[middle]]) < key(p)) low = middle + 1; else high = middle;
  }
  return index_of[low];
}

PngLayout choose_png_layout(const Image& image, const StoredForm& like) {
  PngLayout layout;
  const bool opaque = all_opaque(image);
  if (!like.palette.empty() && like.palette.size() <= 256) {
    const auto sorted = sorted_palette(like.palette);
    const bool fits = std::all_of(image.pixels.begin(), image.pixels.end(), [&](Pixel p) {
      // Only the keys are compared, so the 0 paired with the pixel's key is a filler and matches
      // an entry of whatever index.
      return std::binary_search(sorted.begin(), sorted.end(), std::pair{key(p), uint8_t{0}},
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    });
    if (fits) {
      layout.color_type = PNG_COLOR_TYPE_PALETTE;
      layout.channels = 1;
      layout.palette = like.palette;
      // The keys are dropped here and find_index reads them back through `palette`, so neither
      // vector may be reordered alone.
      for (const auto& entry : sorted) layout.index_of.push_back(entry.second);
      // The whole palette counts, even colours that no pixel uses.
      layout.transparent_palette =
          std::any_of(like.palette.begin(), like.palette.end(), [](Pixel p) { return p.a != 255; });
      return layout;
    }
  }
  if (like.gray && all_gray(image)) {
    layout.color_type = opaque ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_GRAY_ALPHA;
    layout.channels = opaque ? 1 : 2;
    return layout;
  }
  layout.color_type = opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  layout.channels = opaque ? 3 : 4;
  return layout;
}

void pack_png_row(const PngLayout& layout, std::span<const Pixel> row, uint8_t* out) {
  switch (layout.color_type) {
    case PNG_COLOR_TYPE_PALETTE:
      for (const Pixel& p : row) *out++ = layout.find_index(p);
      return;
    case PNG_COLOR_TYPE_GRAY:
      for (const Pixel& p : row) *out++ = p.r;
      return;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // The comma operator runs left to right, which keeps gray before alpha.
      for (const Pixel& p : row) *out++ = p.r, *out++ = p.a;
      return;
    case PNG_COLOR_TYPE_RGB:
      for (const Pixel& p : row) *out++ = p.r, *out++ = p.g, *out++ = p.b;
      return;
    default:
      std::copy_n(reinterpret_cast<const uint8_t*>(row.data()), row.size() * 4, out);
  }
}

}  // namespace rsimage::detail
