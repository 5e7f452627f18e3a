// Application API: colour cubes to and from .cube files.
//
// The .cube text format of 3D colour tables.
//
// Read: "LUT_3D_SIZE N" (2..256), optional "TITLE \"...\"", "DOMAIN_MIN r g b", "DOMAIN_MAX r g b", comments
// from '#' to the end of a line, blank lines, then N^3 lines of three numbers, red fastest, then green, then
// blue. Level L (0..63) of the result stands for the input value L / 63 (see level_value); where N is not 64,
// or the domain not 0..1, the table is sampled there by trilinear interpolation. Values are clamped to 0..1
// and scaled to 0..255 with rounding.
// Bounds: a line of more than 4096 bytes is refused as soon as that many are read; every number lies within
// -1e9 to 1e9 (NaN, infinities and overflowing values are refused with their line), and the domain must
// leave every axis a finite, non-empty range. Of a large table only the grid points that the 64 levels
// sample are kept (at most 128 per axis, about 50 MB at LUT_3D_SIZE 256), stored as they are read, so
// memory follows the entries the file actually holds.
// Write: the linear layout's 262144 entries in their order (which is the format's), each component c as
// c / 255 with six decimals, so reading a written file gives the same entries back.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "rsimage/byte_sink.h"
#include "rsimage/image.h"
#include "rsimage/operations/colour_table.h"

namespace rsimage {

// The table as a 512 x 512 cube in the tiled layout, opaque. `name` is used in error messages, which give
// the line: "look.cube: line 12: expected three numbers"; it and any word quoted from the text are printed
// through printable().
Image parse_cube(std::istream& text, std::string_view name);
Image read_cube_file(const std::filesystem::path& path);  // "-" is standard input

// The same text as a table at its own size, every entry kept (clamped to 0..1, in 16 bits) and the domain
// as given, for the smooth grade (rsimage/operations/smooth_grade.h). The same checks and messages as
// parse_cube; memory follows the entries read, 6 bytes each (100 MB at LUT_3D_SIZE 256).
ColourTable parse_colour_table(std::istream& text, std::string_view name);
ColourTable read_colour_table(const std::filesystem::path& path);  // "-" is standard input

// A table of `size` levels per axis (2..256) given as its size^3 entries, red fastest, then green, then
// blue (alpha ignored), sampled at the 64 cube levels as a .cube file of that size is: the result is the
// cube that such a file with the entries' values c / 255 reads as. Throws rsimage::Error for another count.
Image resample_cube(uint32_t size, std::span<const Pixel> entries);

// `linear_cube` is 512 x 512 in the linear layout; `title` goes into a TITLE line when not empty.
void write_cube(ByteSink& sink, const Image& linear_cube, std::string_view title = {});
void write_cube_file(const std::filesystem::path& path, const Image& linear_cube, std::string_view title = {});

}  // namespace rsimage
