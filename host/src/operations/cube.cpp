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

void require_cube(const Image& cube, const char* operation) {
  if (cube.width != kCubeSide || cube.height != kCubeSide)
    throw Error(std::string(operation) + ": the cube is " + std::to_string(cube.width) + " x " +
                std::to_string(cube.height) + " pixels; a colour cube is 512 x 512");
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
  require_cube(cube, "grade");
  if (options.intensity < 0 || options.intensity > 255)
    throw Error("grade: intensity " + std::to_string(options.intensity) + " is out of range; it must be 0 to 255");
  if (image.pixel_count() == 0) return image;

  // The kernels read the source and the cube where they lie and write every pixel of the result.
  Image result = detail::output_like(image);
  const rs::Allocation out = detail::adopt(result, "grade");
  CubeGrade grader(context);
  grader.bind_rsAllocationIn(detail::adopt(image, "grade"));
  grader.bind_rsAllocationLut(detail::adopt(cube, "grade"));
  grader.set_alpha(options.intensity);
  detail::launch_in_chunks(image.height, options.progress, 0, image.height, [&](rs::Range rows) {
    const rs::LaunchOptions launch{.y = rows};
    if (options.kernel == GradeKernel::blend)
      grader.forEach_root(out, launch);
    else
      grader.forEach_approximated(out, launch);
  });
  return result;
}

Image flatten(rs::Context& context, const Image& tiled_cube) {
  require_whole_pixels(tiled_cube, "flatten", "cube");
  require_cube(tiled_cube, "flatten");
  Image linear = detail::output_like(tiled_cube);
  CubeFlatten flattener(context);
  flattener.bind_rsAllocationIn(detail::adopt(tiled_cube, "flatten"));
  flattener.set_w(kCubeSide);
  flattener.forEach_root(detail::adopt(linear, "flatten"));
  return linear;
}

}  // namespace rsimage
