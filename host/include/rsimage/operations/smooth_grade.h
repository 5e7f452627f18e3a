// Application operation: grading an image through a colour table at its own size, by tetrahedral or
// trilinear interpolation, with no banding.
//
// The colour cube grade (rsimage/operations/cube.h) is the libraries' own arithmetic: red and green are
// taken at the cube's 64 levels, so a smooth ramp comes out in steps of about 4. This grade reads the
// table where it lies (a .cube file of any size, a Hald picture of any level, or the tiled cube's 64
// levels) and blends the entries around every colour in all three axes.
//
// Arithmetic (the same bytes on every processor, all in integers): the table's entries are held in
// quarters of a level (c / 255 * 1020, rounded), every input component's place in the grid in 1024ths
// of a grid step (rounded); tetrahedral interpolation weighs the four corners of the tetrahedron around
// the colour, trilinear the eight corners of its cell. The 8-bit result is the interpolated value rounded
// to nearest (halves up). The intensity mixes the source s into the graded value t with the colour cube
// grade's weight w = intensity + 1 (of 256): s + (t - s) * w / 256, rounded towards s, so intensity 255
// gives t and intensity 0 gives s exactly. Alpha is kept as it is (the colour cube grade makes every
// pixel opaque). See host/src/operations/smooth_grade_rows.h for the exact steps.
#pragma once

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/operations/colour_table.h"
#include "rsimage/progress.h"

namespace rsimage {

enum class Interpolation {
  tetrahedral,  // four entries around the colour: the usual choice of colour tools
  trilinear,    // eight entries: the corners of the grid cell around the colour
};

struct SmoothGradeOptions {
  Interpolation interpolation = Interpolation::tetrahedral;
  int intensity = 255;  // 0..255: the graded colour enters with weight (intensity + 1) / 256
  Progress progress;    // rows graded of the image's rows
};

// The image recoloured through `table`; rows are spread over the context's pool. Throws rsimage::Error
// for a table that is not whole (require_whole_table) and an intensity out of range.
Image smooth_grade(rs::Context& context, const Image& image, const ColourTable& table,
                   const SmoothGradeOptions& options = {});

}  // namespace rsimage
