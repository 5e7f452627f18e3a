// rsimage.Cube: colour cubes read from .cube files, tiled pictures and Hald tables, made from arrays,
// written back in those forms, flattened into the linear layout, and pickled as their entries.
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "context.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

namespace fs = std::filesystem;

// Turns .cube files, pictures, arrays and pickled bytes into a Cube, and a Cube back into those
// forms. Whatever the source, the entries end up as one 512 x 512 tiled image that held() wraps as
// shared and const, so the ways out can read it without copying or locking. The ways out that need
// linear order call rsimage::flatten first. Functions that take a context look it up while they
// hold the GIL and release it only for the work that touches no Python object.
std::string extension_of(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

std::string size_text(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// Takes the picture over by move, so no pixels are copied. The caller must already have the
// entries in the tiled layout, since nothing is checked here.
Cube held(rsimage::Image&& tiled) { return Cube{std::make_shared<const rsimage::Image>(std::move(tiled))}; }

// A picture whose size is checked from its header before it is decoded.
rsimage::Image read_picture(const std::string& path, const rsimage::ReadOptions& options, bool hald) {
  // Only the row source is open at this point: a picture of the wrong size is refused before
  // memory for its pixels is allocated or a row is read.
  const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(path, options);
  const std::string name = rsimage::printable(path);
  if (hald && rsimage::hald_level(rows->width(), rows->height()) == 0)
    throw rsimage::Error(name + ": a Hald table picture is " + size_text(rows->width(), rows->height()) +
                         " pixels; it must be one of " + rsimage::hald_sizes());
  if (!hald && (rows->width() != rsimage::kCubeSide || rows->height() != rsimage::kCubeSide))
    throw rsimage::Error(name + ": a cube picture must be 512 x 512 pixels, not " + size_text(rows->width(), rows->height()));
  rsimage::Image picture = rsimage::Image::uninitialised(rows->width(), rows->height());  // every row is read into it
  for (uint32_t y = 0; y < picture.height; ++y) rows->read_row(picture.row(y));
  return picture;
}

// As grade's CUBE argument of the tool: a .cube file, a 512 x 512 tiled picture or, with hald, a Hald table.
Cube read_cube(const std::string& path, bool hald, uint64_t max_pixels) {
  // Both the path and the options are plain C++ values by now, so the whole read can run without
  // the GIL.
  py::gil_scoped_release unlocked;
  const std::string name = rsimage::printable(path);
  // The extension is compared in lower case, so "LOOK.CUBE" is read as text too. This branch
  // returns before max_pixels is used: that limit applies to pictures only.
  if (extension_of(path) == ".cube") {
    if (hald) throw rsimage::Error(name + ": hald=True takes a Hald table picture, not a .cube file");
    return held(rsimage::read_cube_file(path));
  }
  rsimage::ReadOptions options;
  options.max_pixels = max_pixels;
  options.limit_name = "max_pixels";
  rsimage::Image picture = read_picture(path, options, hald);
  if (hald) return held(rsimage::hald_to_cube(picture, name));
  // Taken as tiled, a Hald table gives a wrong grade without a word: refused instead.
  if (rsimage::looks_like_hald(picture))
    throw rsimage::Error(name + ": this looks like a Hald table (entries row after row), not a tiled cube; "
                         "read it with hald=True");
  return held(std::move(picture));
}

Cube from_array(const py::object& array, bool hald, const py::object& context) {
  const PixelArray pixels = pixel_array(array, "array");
  if (hald && rsimage::hald_level(pixels.width, pixels.height) == 0)
    throw py::value_error("array: a Hald table is " + size_text(pixels.width, pixels.height) +
                          " pixels; it must be one of " + rsimage::hald_sizes());
  if (!hald && (pixels.width != rsimage::kCubeSide || pixels.height != rsimage::kCubeSide))
    throw py::value_error("array: a tiled cube is 512 x 512 pixels, not " + size_text(pixels.width, pixels.height));
  // The context and the array checks above need the GIL, so they come before its release. The
  // picture made below belongs to the cube, not to the numpy array.
  rs::Context& pool = context_of(context);
  py::gil_scoped_release unlocked;
  rsimage::Image picture = to_image(pixels, pool);
  return held(hald ? rsimage::hald_to_cube(picture) : std::move(picture));
}

// The tiled entries as a read-only array over the cube's own memory, which `self` keeps.
py::array tiled_array(const py::object& self) {
  const Cube& cube = self.cast<const Cube&>();
  const py::ssize_t side = rsimage::kCubeSide;
  // The strides are in bytes: 2048 to the next row (512 * 4), 4 to the next pixel, 1 to the next
  // channel. Passing `self` as the base makes pybind11 refer to the memory instead of copying it,
  // and keeps the cube alive as long as the array.
  py::array array(py::dtype::of<uint8_t>(), {side, side, py::ssize_t{4}}, {side * 4, py::ssize_t{4}, py::ssize_t{1}},
                  cube.tiled->pixels.data(), self);
  // pybind11 marks an array over a base that is not itself an array as writeable; without this
  // line Python code could change a shared const cube.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

py::array flatten(const Cube& cube, const py::object& context) {
  rs::Context& pool = context_of(context);
  // Declared outside the block because owning_array makes a Python object and so must run after
  // the GIL is taken back.
  rsimage::Image linear;
  {
    py::gil_scoped_release unlocked;
    linear = rsimage::flatten(pool, *cube.tiled);
  }
  return owning_array(std::move(linear));
}

// Writes the cube as the tool's cube commands and flatten do: `format` is "cube" (text), "rgba" (the raw
// linear entries), or a picture ("png", "ppm", "pam"): tiled, or with hald a Hald table of level 8.
void write_cube(const Cube& cube, const std::string& path, const std::string& format, bool hald, const std::string& title,
                const py::object& context) {
  rs::Context& pool = context_of(context);
  py::gil_scoped_release unlocked;
  // Text, raw entries and Hald tables all hold the entries in linear order. Only a picture without
  // hald keeps the tiles: "png" with hald false skips the flattening and writes *cube.tiled as it
  // is.
  const bool linear = format == "cube" || format == "rgba" || hald;
  const rsimage::Image entries = linear ? rsimage::flatten(pool, *cube.tiled) : rsimage::Image{};
  const rsimage::Image& picture = linear ? entries : *cube.tiled;
  // Opened after the flattening, so a failure there comes before the output is touched. The commit
  // at the end is reached only when every write has returned without throwing.
  rsimage::OutputFile out(path);
  if (format == "cube") {
    rsimage::write_cube(out, picture, title);
  } else if (format == "rgba") {
    out.write(std::as_bytes(std::span(picture.pixels)));
  } else {
    const rsimage::ImageFormat kind = format == "png"   ? rsimage::ImageFormat::png
                                      : format == "ppm" ? rsimage::ImageFormat::ppm
                                                        : rsimage::ImageFormat::pam;
    rsimage::write_image(out, picture, kind);
  }
  out.commit();
}

py::bytes state_of(const Cube& cube) {
  return py::bytes(reinterpret_cast<const char*>(cube.tiled->pixels.data()), cube.tiled->pixel_count() * 4);
}

Cube from_state(const py::bytes& state) {
  const std::string_view bytes = state;
  // The exact length is what makes the memcpy below valid: 64 * 64 * 64 entries of 4 bytes are
  // 1048576 bytes, which fill the 512 x 512 image. A shorter or longer state raises ValueError.
  if (bytes.size() != size_t{rsimage::kCubeEntries} * 4)
    throw py::value_error("a pickled cube holds " + std::to_string(size_t{rsimage::kCubeEntries} * 4) + " bytes, not " +
                          std::to_string(bytes.size()));
  rsimage::Image tiled = rsimage::Image::uninitialised(rsimage::kCubeSide, rsimage::kCubeSide);
  std::memcpy(static_cast<void*>(tiled.pixels.data()), bytes.data(), bytes.size());
  return held(std::move(tiled));
}

}  // namespace

// The methods with a leading underscore have no default values, so their caller must pass every
// argument; none(true) lets None through as the context.
void bind_cube(py::module_& module) {
  py::class_<Cube>(module, "Cube", R"doc(
A colour cube of 64 levels a channel, as grade() takes it. Make one with Cube.read(path),
Cube.identity() or Cube.from_array(array); cubes never change, pickle, and compare by their entries.
)doc")
      .def_static("_read", &read_cube, py::arg("path"), py::arg("hald"), py::arg("max_pixels"))
      .def_static("identity", [] { return held(rsimage::identity_cube()); },
                  "The identity cube: every entry holds its own colour (grading through it moves a pixel by up to "
                  "3 per channel, since red and green are looked up at 64 levels).")
      .def_static("_from_array", &from_array, py::arg("array"), py::arg("hald"), py::arg("context").none(true))
      .def_property_readonly("array", &tiled_array,
                             "The entries in the tiled layout, a read-only (512, 512, 4) uint8 array (8 x 8 tiles "
                             "of 64 x 64 red and green levels, blue choosing the tile).")
      .def("_flatten", &flatten, py::arg("context").none(true))
      .def("_write", &write_cube, py::arg("path"), py::arg("format"), py::arg("hald"), py::arg("title"),
           py::arg("context").none(true))
      .def("__eq__", [](const Cube& a, const Cube& b) { return *a.tiled == *b.tiled; }, py::is_operator())
      .def("__repr__", [](const Cube&) { return std::string("<rsimage.Cube of 64 levels>"); })
      .def(py::pickle(&state_of, &from_state));
}

}  // namespace rsimage_python
