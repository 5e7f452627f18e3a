// rsimage.Context: the worker pool that the module's calls run on. One module-wide context serves every
// call that names none; it is made on first use. A context is remade in the child of a fork(): the
// parent's worker threads do not exist there, so the child's first call builds a pool of its own (the
// copy of the parent's is left alone, never joined).
#pragma once

#include <pybind11/pybind11.h>
#include <sys/types.h>

#include "rs/runtime.h"

namespace rsimage_python {

namespace py = pybind11;

class ContextHandle {
 public:
  explicit ContextHandle(unsigned threads);
  ~ContextHandle();
  ContextHandle(const ContextHandle&) = delete;
  ContextHandle& operator=(const ContextHandle&) = delete;

  // The context of this process. Called with the GIL held (the calls that fork hold it too, so no fork
  // falls in the middle).
  rs::Context& get();
  unsigned threads() { return get().threads(); }
  unsigned requested() const { return requested_; }

 private:
  unsigned requested_;
  pid_t pid_ = 0;
  rs::Context* context_ = nullptr;
};

// The context that a call's `context` argument names: the module-wide one for None.
rs::Context& context_of(py::handle context);

void bind_context(py::module_& module);

}  // namespace rsimage_python
