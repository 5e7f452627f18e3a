// The compiled part of `import rsimage`: rsimage._rsimage. The package's __init__.py gives each call its
// keywords and documentation; this part checks the arrays, releases the GIL and calls the host.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "context.h"
#include "rs/error.h"
#include "rsimage/error.h"

namespace py = pybind11;

PYBIND11_MODULE(_rsimage, module) {
  module.doc() = "The compiled part of the rsimage package; use the package itself (import rsimage).";
  // Every failure of the host and the runtime is an rsimage.Error with their message.
  static py::exception<rsimage::Error> error(module, "Error", PyExc_Exception);
  error.doc() = "A failure of an rsimage operation: a file that cannot be read, a value out of range, ...";
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const rsimage::Error& failure) {
      error(failure.what());
    } catch (const rs::Error& failure) {
      error(failure.what());
    }
  });
  module.attr("__version__") = RSIMAGE_VERSION;
  rsimage_python::bind_context(module);
  rsimage_python::bind_files(module);
  rsimage_python::bind_cube(module);
  rsimage_python::bind_operations(module);
  rsimage_python::bind_batch(module);
}
