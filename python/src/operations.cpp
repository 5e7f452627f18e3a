// blur, grade and fade over numpy images: the arrays checked first and handed to the host as views of
// their memory, the GIL released while the host works, the result handed back without a copy (or
// written into `out`).
#include <pybind11/stl.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "context.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

// Runs blur, grade, smooth grade and fade on numpy images. Each function checks its arrays, finds
// the context, fills the host's options and hands run_operation two callables: one returns a new
// image, the other writes into a view of `out`. The callables capture locals by reference, so the
// pixels, options and scratch images must stay in the function's own scope until run_operation
// returns. Blur, grade and fade can write straight into `out`, while the smooth grade makes an
// image first and copies it across.
py::object blur(const py::object& image, int radius, bool premultiplied, const py::object& out,
                const py::object& context, bool copy) {
  if (radius < 0) throw py::value_error("radius must be 0 to 254, not " + std::to_string(radius));
  const PixelArray pixels = pixel_array(image, "image", copy);
  // The blur's library reads rows packed one after another: a crop would be copied.
  if (!copy && !pixels.packed_rgba() && pixels.width && pixels.height)
    throw py::value_error("image: copy=False needs a C-contiguous (H, W, 4) uint8 array for blur, whose rows are read "
                          "packed; this crop would be copied");
  rs::Context& pool = context_of(context);
  rsimage::BlurOptions options;
  options.radius = static_cast<uint32_t>(radius);
  options.alpha = premultiplied ? rsimage::AlphaMode::premultiplied : rsimage::AlphaMode::straight;
  rsimage::Image converted;
  return run_operation(
      pixels.width, pixels.height, pixels.channels, out,
      [&] { return rsimage::stack_blur(pool, input_view(pixels, pool, converted), options); },
      [&](rsimage::ImageView into) { rsimage::stack_blur(pool, input_view(pixels, pool, converted), options, into); });
}

py::object grade(const py::object& image, const Cube& cube, int intensity, bool nearest, const py::object& out,
                 const py::object& context, bool copy) {
  // With `copy` passed on, pixel_array applies the caller's choice before any other work; blur
  // adds a check of its own because it needs packed rows.
  const PixelArray pixels = pixel_array(image, "image", copy);
  rs::Context& pool = context_of(context);
  rsimage::GradeOptions options;
  options.intensity = intensity;
  options.kernel = nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
  rsimage::Image converted;
  // A view of the cube's own entries, not a copy; the caller's reference to the cube keeps them
  // alive during the call.
  const rsimage::ConstImageView table(*cube.tiled);
  return run_operation(
      pixels.width, pixels.height, pixels.channels, out,
      [&] { return rsimage::grade(pool, input_view(pixels, pool, converted), table, options); },
      [&](rsimage::ImageView into) { rsimage::grade(pool, input_view(pixels, pool, converted), table, options, into); });
}

// The smooth grade's table: a .cube file at its own size, a Hald picture at its own level, or a tiled
// cube (a picture, or an rsimage.Cube) at its 64 levels.
rsimage::ColourTable smooth_table(const py::object& cube, bool hald) {
  // An rsimage.Cube is already tiled, so `hald` has no effect on it. This test needs the GIL, as
  // does the cast to a path below, so both come before the release.
  if (py::isinstance<Cube>(cube)) return rsimage::tiled_cube_table(*cube.cast<const Cube&>().tiled);
  const std::string path = cube.cast<std::string>();
  py::gil_scoped_release unlocked;
  std::string extension = std::filesystem::path(path).extension().string();
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".cube" && !hald) return rsimage::read_colour_table(path);
  const rsimage::Image picture = rsimage::read_image(path);
  // The same picture gives different colours under the two layouts, so `hald` alone decides how
  // its entries are read.
  return hald ? rsimage::hald_table(picture, path) : rsimage::tiled_cube_table(picture);
}

py::object smooth_grade(const py::object& image, const py::object& cube, bool hald, const std::string& interpolation,
                        int intensity, const py::object& out, const py::object& context, bool copy) {
  // Checked first because the choice below tests for "trilinear" only: without this line a
  // misspelt name would silently run as tetrahedral.
  if (interpolation != "tetrahedral" && interpolation != "trilinear")
    throw py::value_error("interpolation must be 'tetrahedral' or 'trilinear', not '" + interpolation + "'");
  const PixelArray pixels = pixel_array(image, "image", copy);
  rs::Context& pool = context_of(context);
  // Built once, before run_operation, so a table that cannot be read fails before any grading
  // starts. smooth_table has taken the GIL back by the time it returns.
  const rsimage::ColourTable table = smooth_table(cube, hald);
  rsimage::SmoothGradeOptions options;
  options.interpolation =
      interpolation == "trilinear" ? rsimage::Interpolation::trilinear : rsimage::Interpolation::tetrahedral;
  options.intensity = intensity;
  // The smooth grade keeps alpha and works on an image of its own: the array's pixels are taken into one.
  const auto graded = [&] { return rsimage::smooth_grade(pool, to_image(pixels, pool), table, options); };
  return run_operation(pixels.width, pixels.height, pixels.channels, out, graded, [&](rsimage::ImageView into) {
    // The result always has four channels, while `out` may have three, so it is copied pixel by
    // pixel rather than as whole rows.
    const rsimage::Image result = graded();
    for (uint32_t y = 0; y < result.height; ++y) {
      const rsimage::Pixel* from = result.row(y).data();
      uint8_t* to = into.row(y);
      // `to` advances by the channels of `out`: with three, pixel 2 starts at byte 6 of the row
      // and its alpha is dropped; with four, it starts at byte 8 and alpha is written too.
      for (uint32_t x = 0; x < result.width; ++x, to += into.channels()) {
        to[0] = from[x].r, to[1] = from[x].g, to[2] = from[x].b;
        if (into.channels() == 4) to[3] = from[x].a;
      }
    }
  });
}

py::object fade(const py::object& first, const py::object& second, int alpha, const py::object& out,
                const py::object& context, bool copy) {
  const PixelArray from = pixel_array(first, "first", copy);
  const PixelArray to = pixel_array(second, "second", copy);
  // Only the sizes must agree. The channel counts may differ: fading a 3-channel image into a
  // 4-channel one gives max(3, 4) = 4 channels.
  if (from.width != to.width || from.height != to.height)
    throw py::value_error("cannot fade a " + std::to_string(from.width) + " x " + std::to_string(from.height) +
                          " image into a " + std::to_string(to.width) + " x " + std::to_string(to.height) +
                          " one: the images must be the same size");
  rs::Context& pool = context_of(context);
  rsimage::FadeOptions options;
  options.alpha = alpha;
  // One scratch image for each input, since both views are in use at the same time during the
  // fade.
  rsimage::Image first_copy, second_copy;
  // The result keeps the second's alpha: it has four channels when either image has.
  return run_operation(
      from.width, from.height, std::max(from.channels, to.channels), out,
      [&] {
        return rsimage::crossfade(pool, input_view(from, pool, first_copy), input_view(to, pool, second_copy), options);
      },
      [&](rsimage::ImageView into) {
        rsimage::crossfade(pool, input_view(from, pool, first_copy), input_view(to, pool, second_copy), options, into);
      });
}

}  // namespace

// No argument has a default here, so the caller passes them all. none(true) lets None through for
// `out` and `context`, and the functions receive it as a Python object.
void bind_operations(py::module_& module) {
  module.def("_blur", &blur, py::arg("image"), py::arg("radius"), py::arg("premultiplied"), py::arg("out").none(true),
             py::arg("context").none(true), py::arg("copy"));
  module.def("_smooth_grade", &smooth_grade, py::arg("image"), py::arg("cube"), py::arg("hald"),
             py::arg("interpolation"), py::arg("intensity"), py::arg("out").none(true), py::arg("context").none(true),
             py::arg("copy"));
  module.def("_grade", &grade, py::arg("image"), py::arg("cube"), py::arg("intensity"), py::arg("nearest"),
             py::arg("out").none(true), py::arg("context").none(true), py::arg("copy"));
  module.def("_fade", &fade, py::arg("first"), py::arg("second"), py::arg("alpha"), py::arg("out").none(true),
             py::arg("context").none(true), py::arg("copy"));
}

}  // namespace rsimage_python
