// Implements rsimage/operations/cube.h: the identity cube made on the host, and grade() and flatten() checked here
// and then run through the colour-cube and flattening libraries.
#include "rsimage/operations/cube.h"

#include <string>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "rsimage/error.h"
#include "rsimage/libraries/cube_flatten.h"
#include "rsimage/libraries/cube_grade.h"

namespace rsimage {

namespace {

void require_cube(ConstImageView cube, const char* operation) {
  if (cube.width() != kCubeSide || cube.height() != kCubeSide)
    throw Error(std::string(operation) + ": the cube is " + std::to_string(cube.width()) + " x " +
                std::to_string(cube.height()) + " pixels; a colour cube is 512 x 512");
}

void check_grade(ConstImageView image, ConstImageView cube, const GradeOptions& options) {
  require_cube(cube, "grade");
  if (options.intensity < 0 || options.intensity > 255)
    throw Error("grade: intensity " + std::to_string(options.intensity) + " is out of range; it must be 0 to 255");
  if (image.width() != 0 && image.height() != 0) detail::require_addressable(image.width(), image.height(), "grade");
}

}  // namespace

Image identity_cube() {
  Image cube = Image::uninitialised(kCubeSide, kCubeSide);  // every entry is set below
  for (uint32_t b = 0; b < kCubeLevels; ++b)
    for (uint32_t g = 0; g < kCubeLevels; ++g)
      for (uint32_t r = 0; r < kCubeLevels; ++r)
        cube.at(tiled_x(r, g, b), tiled_y(r, g, b)) = {level_value(r), level_value(g), level_value(b), 255};
  return cube;
}

Image grade(rs::Context& context, const Image& image, const Image& cube, const GradeOptions& options) {
  require_whole_pixels(image, "grade");
  require_whole_pixels(cube, "grade", "cube");
  return grade(context, ConstImageView(image), ConstImageView(cube), options);
}

Image grade(rs::Context& context, ConstImageView image, ConstImageView cube, const GradeOptions& options) {
  check_grade(image, cube, options);
  Image result = detail::output_like(image.width(), image.height());
  grade(context, image, cube, options, result);
  return result;
}

void grade(rs::Context& context, ConstImageView image, ConstImageView cube, const GradeOptions& options,
           ImageView out) {
  check_grade(image, cube, options);
  detail::require_out_size(out, image.width(), image.height(), "grade");
  if (image.width() == 0 || image.height() == 0) return;

  // Sources the libraries cannot read where they lie are converted once; a result they cannot write
  // where it lies, or that would overwrite a source other than pixel for pixel, goes through an image.
  if (!detail::adoptable(image)) return grade(context, detail::to_image(context, image), cube, options, out);
  if (!detail::adoptable(cube)) return grade(context, image, detail::to_image(context, cube), options, out);
  if (!detail::adoptable(out) || overlap(out, cube) || (overlap(out, image) && !detail::same_pixels(out, image))) {
    Image result = detail::output_like(image.width(), image.height());
    grade(context, image, cube, options, result);
    return detail::store(context, result, out);
  }

  // The kernels read the source and the cube where they lie and write every pixel of the result.
  const rs::Allocation target = detail::adopt(out, "grade");
  CubeGrade grader(context);
  grader.bind_rsAllocationIn(detail::adopt(image, "grade"));
  grader.bind_rsAllocationLut(detail::adopt(cube, "grade"));
  grader.set_alpha(options.intensity);
  detail::launch_in_chunks(image.height(), options.progress, 0, image.height(), [&](rs::Range rows) {
    const rs::LaunchOptions launch{.y = rows};
    if (options.kernel == GradeKernel::blend)
      grader.forEach_root(target, launch);
    else
      grader.forEach_approximated(target, launch);
  });
}

Image grade(rs::Context& context, Image&& image, const Image& cube, const GradeOptions& options) {
  require_whole_pixels(image, "grade");
  require_whole_pixels(cube, "grade", "cube");
  check_grade(image, cube, options);  // before the move: a refused image stays the caller's
  // The cube itself handed over: its entries are read by every cell, so it cannot be overwritten as it goes.
  if (&image == &cube) return grade(context, static_cast<const Image&>(image), cube, options);
  // Each cell reads its own source pixel (and the cube) before it writes that pixel's result.
  Image result = std::move(image);
  grade(context, ConstImageView(result), ConstImageView(cube), options, ImageView(result));
  return result;
}

Image flatten(rs::Context& context, const Image& tiled_cube) {
  require_whole_pixels(tiled_cube, "flatten", "cube");
  return flatten(context, ConstImageView(tiled_cube));
}

Image flatten(rs::Context& context, ConstImageView tiled_cube) {
  require_cube(tiled_cube, "flatten");
  Image linear = detail::output_like(kCubeSide, kCubeSide);
  flatten(context, tiled_cube, linear);
  return linear;
}

void flatten(rs::Context& context, ConstImageView tiled_cube, ImageView out) {
  require_cube(tiled_cube, "flatten");
  detail::require_out_size(out, kCubeSide, kCubeSide, "flatten");
  if (!detail::adoptable(tiled_cube)) return flatten(context, detail::to_image(context, tiled_cube), out);
  // Each entry moves to another place, so a result that meets the cube is made apart first.
  if (!detail::adoptable(out) || overlap(out, tiled_cube)) {
    Image linear = detail::output_like(kCubeSide, kCubeSide);
    flatten(context, tiled_cube, linear);
    return detail::store(context, linear, out);
  }
  CubeFlatten flattener(context);
  flattener.bind_rsAllocationIn(detail::adopt(tiled_cube, "flatten"));
  flattener.set_w(kCubeSide);
  flattener.forEach_root(detail::adopt(out, "flatten"));
}

}  // namespace rsimage
