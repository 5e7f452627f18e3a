// Application API: operations on colour cubes: the identity cube, grading an image through a cube, and
// flattening a cube from the tiled into the linear layout (rsimage/cube_layout.h: the layouts, the cube's
// size and its levels).
#pragma once

#include "rs/runtime.h"
#include "rsimage/cube_layout.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"
#include "rsimage/progress.h"

namespace rsimage {

// The identity cube in the tiled layout: entry (r, g, b) = (level_value(r), level_value(g),
// level_value(b), 255).
Image identity_cube();

enum class GradeKernel {
  blend,    // the library's root: blends the entries on either side of the blue value
  nearest,  // the library's approximated: the single entry at the pixel's levels
};

struct GradeOptions {
  int intensity = 255;                   // 0..255: the cube's colour enters with weight (intensity + 1) / 256
  GradeKernel kernel = GradeKernel::blend;
  Progress progress;                     // rows graded of the image's rows
};

// The image recoloured through `cube` (512 x 512, tiled layout) and mixed with the source by the
// intensity; every result pixel is opaque. Throws rsimage::Error for a cube of another size, an intensity
// out of range and an image of 4 GiB or more.
Image grade(rs::Context& context, const Image& image, const Image& cube, const GradeOptions& options = {});
// The same over views of the caller's memory (rsimage/image_view.h), and the form that writes the result
// into `out`, a view of the image's size (which may be the image's own view: each pixel is read before it
// is written). The results are the same bytes as for images of the same pixels.
Image grade(rs::Context& context, ConstImageView image, ConstImageView cube, const GradeOptions& options = {});
void grade(rs::Context& context, ConstImageView image, ConstImageView cube, const GradeOptions& options,
           ImageView out);
// The same, grading the image's own pixels where they are (the result is `image`, moved): for a caller
// that no longer needs the original, it saves the memory of a second image. The pixels are exactly those
// of the call above. (Handed the cube itself, it grades a copy, as the cube must stay whole while it is read.)
Image grade(rs::Context& context, Image&& image, const Image& cube, const GradeOptions& options = {});

// The cube (512 x 512, tiled layout) rearranged into the linear layout, as a 512 x 512 image: a Hald table
// of level 8 (rsimage/operations/hald.h).
Image flatten(rs::Context& context, const Image& tiled_cube);
// The same over a view, and into `out` (512 x 512).
Image flatten(rs::Context& context, ConstImageView tiled_cube);
void flatten(rs::Context& context, ConstImageView tiled_cube, ImageView out);

}  // namespace rsimage
