// Application API: colour cubes to and from Hald pictures.
//
// Hald tables: colour tables stored as a square picture, the form that photo editors and video tools
// exchange.
//
// A Hald table of level L holds N = L^2 levels per axis in a picture of L^3 x L^3 pixels: entry
// i = r + g * N + b * N^2 (red fastest) lies at pixel (i mod L^3, i div L^3). Level 8 (512 x 512, 64
// levels) is exactly the linear layout that flatten writes, so flatten turns a cube into a Hald table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rsimage/image.h"
#include "rsimage/operations/colour_table.h"

namespace rsimage {

constexpr uint32_t kMinHaldLevel = 2;   // 8 x 8 pixels, 4 levels per axis
constexpr uint32_t kMaxHaldLevel = 16;  // 4096 x 4096 pixels, 256 levels per axis (the most a .cube holds)

// The level of a Hald picture of this size, or 0 when it is not one (not square, or a side that is not
// L^3 for a level from 2 to 16).
uint32_t hald_level(uint32_t width, uint32_t height);

// The sizes a Hald picture may have, for messages: "8 x 8 (level 2), 27 x 27 (level 3), ...".
std::string hald_sizes();

// The Hald table as a 512 x 512 cube in the tiled layout, resampled to 64 levels exactly as a .cube file
// of the same levels is (a level-8 table is taken entry for entry). Throws rsimage::Error naming `name`
// for a picture of another size.
Image hald_to_cube(const Image& hald, std::string_view name = "the Hald table");

// The Hald table at its own size (L^2 points per axis, every entry c / 255 as c * 257), for the smooth
// grade (rsimage/operations/smooth_grade.h). Throws rsimage::Error as hald_to_cube does.
ColourTable hald_table(const Image& hald, std::string_view name = "the Hald table");

// Whether a 512 x 512 picture is a Hald table that someone took for a tiled cube: read in the linear
// layout it is much smoother (neighbouring green and blue levels nearer in colour) than read as tiled.
// Real grades are smooth in their own layout however far they move colours, so a tiled cube is not taken
// for one; a picture of another size never is.
bool looks_like_hald(const Image& picture);

}  // namespace rsimage
