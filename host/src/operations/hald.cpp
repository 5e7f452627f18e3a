// Implements rsimage/operations/hald.h: the levels a Hald picture may have, its resampling into a tiled cube, and
// looks_like_hald(), which compares how smooth the picture is when read in each of the two layouts.
#include "rsimage/operations/hald.h"

#include <cstdlib>
#include <span>

#include "rsimage/error.h"
#include "rsimage/operations/cube.h"
#include "rsimage/operations/cube_file.h"
#include "rsimage/printable.h"

namespace rsimage {

uint32_t hald_level(uint32_t width, uint32_t height) {
  if (width != height) return 0;
  for (uint32_t level = kMinHaldLevel; level <= kMaxHaldLevel; ++level)
    if (level * level * level == width) return level;
  return 0;
}

std::string hald_sizes() {
  std::string text;
  for (uint32_t level = kMinHaldLevel; level <= kMaxHaldLevel; ++level) {
    const std::string side = std::to_string(level * level * level);
    text += (text.empty() ? "" : ", ") + side + " x " + side + " (level " + std::to_string(level) + ")";
  }
  return text;
}

namespace {

// The level of a whole Hald picture; throws for another size.
uint32_t checked_level(const Image& hald, std::string_view operation, std::string_view name) {
  require_whole_pixels(hald, operation, "Hald table");
  const uint32_t level = hald_level(hald.width, hald.height);
  if (level == 0)
    throw Error(printable(name) + ": a Hald table is " + std::to_string(hald.width) + " x " +
                std::to_string(hald.height) + " pixels; it must be one of " + hald_sizes());
  return level;
}

}  // namespace

Image hald_to_cube(const Image& hald, std::string_view name) {
  const uint32_t level = checked_level(hald, "hald_to_cube", name);
  // Row after row the pixels are the entries in their order, which is also a .cube file's order.
  return resample_cube(level * level, std::span(hald.pixels));
}

ColourTable hald_table(const Image& hald, std::string_view name) {
  const uint32_t level = checked_level(hald, "hald_table", name);
  ColourTable table;
  table.size = level * level;
  table.entries.reserve(hald.pixels.size());
  for (const Pixel& p : hald.pixels)
    table.entries.push_back({static_cast<uint16_t>(p.r * 257), static_cast<uint16_t>(p.g * 257),
                             static_cast<uint16_t>(p.b * 257)});
  return table;
}

namespace {

// How much a picture read in one layout changes from each entry to its neighbours one green level and
// one blue level up, summed over the components: small for a real table read in its own layout, since
// grades are smooth, large in the other, where those neighbours lie 8 levels or a slice apart.
template <typename Position>
uint64_t roughness(const Image& picture, Position position) {
  auto distance = [](const Pixel& p, const Pixel& q) {
    return uint64_t(std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b));
  };
  uint64_t sum = 0;
  for (uint32_t b = 0; b + 1 < kCubeLevels; ++b)
    for (uint32_t g = 0; g + 1 < kCubeLevels; ++g)
      for (uint32_t r = 0; r < kCubeLevels; ++r) {
        const Pixel& here = picture.pixels[position(r, g, b)];
        sum += distance(here, picture.pixels[position(r, g + 1, b)]) +
               distance(here, picture.pixels[position(r, g, b + 1)]);
      }
  return sum;
}

}  // namespace

bool looks_like_hald(const Image& picture) {
  require_whole_pixels(picture, "looks_like_hald", "picture");
  if (picture.width != kCubeSide || picture.height != kCubeSide) return false;
  const uint64_t as_linear = roughness(picture, [](uint32_t r, uint32_t g, uint32_t b) {
    return (b * kCubeLevels + g) * kCubeLevels + r;
  });
  const uint64_t as_tiled = roughness(picture, [](uint32_t r, uint32_t g, uint32_t b) {
    return tiled_y(r, g, b) * kCubeSide + tiled_x(r, g, b);
  });
  // Either identity read in the other layout is 4.5 times as rough as in its own, a grey grade about 7
  // times; a table that one layout does not make clearly smoother (noise, a constant) is taken as tiled.
  return 2 * as_linear < as_tiled;
}

}  // namespace rsimage
