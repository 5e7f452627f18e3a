// blur, grade, fade and flatten over numpy images: the arrays checked first, the GIL released while
// the host works, the result handed back without a copy (or written into `out`).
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
  check_out(out, pixels.width, pixels.height, pixels.channels);
  rs::Context& pool = context_of(context);
  rsimage::BlurOptions options;
  options.radius = static_cast<uint32_t>(radius);
  options.alpha = premultiplied ? rsimage::AlphaMode::premultiplied : rsimage::AlphaMode::straight;
  rsimage::Image result;
  {
    py::gil_scoped_release unlocked;
    result = rsimage::stack_blur(pool, to_image(pixels, pool), options);  // blurred in the copy's place
  }
  return deliver(std::move(result), pixels.channels, pool, out);
}

py::object grade(const py::object& image, const Cube& cube, int intensity, bool nearest, const py::object& out,
                 const py::object& context, bool copy) {
  const PixelArray pixels = pixel_array(image, "image", copy);
  check_out(out, pixels.width, pixels.height, pixels.channels);
  rs::Context& pool = context_of(context);
  rsimage::GradeOptions options;
  options.intensity = intensity;
  options.kernel = nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
  rsimage::Image result;
  {
    py::gil_scoped_release unlocked;
    result = rsimage::grade(pool, to_image(pixels, pool), *cube.tiled, options);
  }
  return deliver(std::move(result), pixels.channels, pool, out);
}

py::object fade(const py::object& first, const py::object& second, int alpha, const py::object& out,
                const py::object& context, bool copy) {
  const PixelArray from = pixel_array(first, "first", copy);
  const PixelArray to = pixel_array(second, "second", copy);
  if (from.width != to.width || from.height != to.height)
    throw py::value_error("cannot fade a " + std::to_string(from.width) + " x " + std::to_string(from.height) +
                          " image into a " + std::to_string(to.width) + " x " + std::to_string(to.height) +
                          " one: the images must be the same size");
  // The result keeps the second's alpha: it has four channels when either image has.
  const uint32_t channels = std::max(from.channels, to.channels);
  check_out(out, from.width, from.height, channels);
  rs::Context& pool = context_of(context);
  rsimage::FadeOptions options;
  options.alpha = alpha;
  rsimage::Image result;
  {
    py::gil_scoped_release unlocked;
    result = rsimage::crossfade(pool, to_image(from, pool), to_image(to, pool), options);
  }
  return deliver(std::move(result), channels, pool, out);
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
