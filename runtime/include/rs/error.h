// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// The one exception type of the runtime: every misuse a host can make is reported with it. A bad metadata
// text, a missing symbol, a variable set with the wrong size, a launch whose grid does not fit its input or
// output, an argument record of another size than declared, a launch whose input or output has another
// element size than declared, a declared object variable unbound, of another element size or smaller than
// the grid, and any use of a Script after unload() or a move.
//
// What the runtime cannot know it cannot check. The metadata does not say which object variables an entry
// reads, nor how far: an entry that reaches through a handle it was not declared to use, or beyond the
// elements its declaration implies (a block-wide read, a count taken from a variable or from the argument
// record), or a kernel launched without a declaration over allocations of the wrong element size, reads
// and writes whatever the handle and the launch give it. The typed classes of the host layer know each
// library in full and check all of that before they call the runtime: they are the checked layer.
#pragma once

#include <stdexcept>

namespace rs {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rs
