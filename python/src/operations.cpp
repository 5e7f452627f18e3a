// blur, grade and fade over numpy images: the arrays checked first and handed to the host as views of
// their memory, the GIL released while the host works, the result handed back without a copy (or
// written into `out`).
#include <pybind11/stl.h>

#include <string>

#include "arrays.h"
#include "bindings.h"
#include "context.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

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
  const PixelArray pixels = pixel_array(image, "image", copy);
  rs::Context& pool = context_of(context);
  rsimage::GradeOptions options;
  options.intensity = intensity;
  options.kernel = nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
  rsimage::Image converted;
  const rsimage::ConstImageView table(*cube.tiled);
  return run_operation(
      pixels.width, pixels.height, pixels.channels, out,
      [&] { return rsimage::grade(pool, input_view(pixels, pool, converted), table, options); },
      [&](rsimage::ImageView into) { rsimage::grade(pool, input_view(pixels, pool, converted), table, options, into); });
}

py::object fade(const py::object& first, const py::object& second, int alpha, const py::object& out,
                const py::object& context, bool copy) {
  const PixelArray from = pixel_array(first, "first", copy);
  const PixelArray to = pixel_array(second, "second", copy);
  if (from.width != to.width || from.height != to.height)
    throw py::value_error("cannot fade a " + std::to_string(from.width) + " x " + std::to_string(from.height) +
                          " image into a " + std::to_string(to.width) + " x " + std::to_string(to.height) +
                          " one: the images must be the same size");
  rs::Context& pool = context_of(context);
  rsimage::FadeOptions options;
  options.alpha = alpha;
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

void bind_operations(py::module_& module) {
  module.def("_blur", &blur, py::arg("image"), py::arg("radius"), py::arg("premultiplied"), py::arg("out").none(true),
             py::arg("context").none(true), py::arg("copy"));
  module.def("_grade", &grade, py::arg("image"), py::arg("cube"), py::arg("intensity"), py::arg("nearest"),
             py::arg("out").none(true), py::arg("context").none(true), py::arg("copy"));
  module.def("_fade", &fade, py::arg("first"), py::arg("second"), py::arg("alpha"), py::arg("out").none(true),
             py::arg("context").none(true), py::arg("copy"));
}

}  // namespace rsimage_python
