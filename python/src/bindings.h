// What each source file of the module adds to it, called once from module.cpp, and the colour cube
// that grade() and the cube calls share.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "rsimage/image.h"

namespace rsimage_python {

namespace py = pybind11;

// rsimage.Cube: a 64-level colour cube, held in the tiled layout that grade reads. Never changed once
// made, so copies share it.
struct Cube {
  std::shared_ptr<const rsimage::Image> tiled;
};

void bind_context(py::module_& module);
void bind_files(py::module_& module);
void bind_cube(py::module_& module);
void bind_operations(py::module_& module);
void bind_batch(py::module_& module);

}  // namespace rsimage_python
