// Implements context.h.
#include "context.h"

#include <unistd.h>

namespace rsimage_python {

// Starts the pool at once, so a failure to make it shows in the constructor rather than in a later
// call.
ContextHandle::ContextHandle(unsigned threads) : requested_(threads) { get(); }

ContextHandle::~ContextHandle() {
  // A context inherited through fork() has worker threads only in the parent: it is left as it is.
  if (pid_ == getpid()) delete context_;
}

// Gives this process's own pool. After a fork the stored pid, say 100, differs from the child's
// 101, so the child's first call makes a new one with the same requested count.
rs::Context& ContextHandle::get() {
  const pid_t pid = getpid();
  if (context_ == nullptr || pid_ != pid) {
    // The pid is recorded only after the context is made: if that throws, both members keep their
    // old values and the next call tries again.
    context_ = new rs::Context(requested_);
    pid_ = pid;
  }
  return *context_;
}

rs::Context& context_of(py::handle context) {
  if (context.is_none()) {
    static ContextHandle* shared = new ContextHandle(0);  // lives as long as the process
    // Goes through get() on each call, not a saved reference, so a forked child gets its own pool.
    return shared->get();
  }
  return py::cast<ContextHandle&>(context).get();
}

void bind_context(py::module_& module) {
  py::class_<ContextHandle>(module, "Context", R"doc(
Context(threads=0)

The worker pool that calls run on: threads=0 takes one thread per core, otherwise that many threads
(the calling one included). Pass it to any call as context=...; without one, calls share a module-wide
context that is made on first use (and made anew in the child after os.fork()). One context serves
calls from several Python threads at once.
)doc")
      .def(py::init([](int threads) {
             // Checked before the cast, which would turn -1 into 4294967295 threads.
             if (threads < 0) throw py::value_error("threads must be 0 (one per core) or more, not " + std::to_string(threads));
             return new ContextHandle(static_cast<unsigned>(threads));
           }),
           py::arg("threads") = 0)
      .def_property_readonly("threads", &ContextHandle::threads, "The threads a call works with, the calling one included.")
      .def("__repr__", [](ContextHandle& self) { return "rsimage.Context(threads=" + std::to_string(self.threads()) + ")"; });
}

}  // namespace rsimage_python
