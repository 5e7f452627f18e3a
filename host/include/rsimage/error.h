// Core type of the host API, shared by every layer (the application API and the library classes).
//
// The one exception type of the host layer. Every failure it reports (a file that cannot be read, a value
// out of range, an allocation too small for what a kernel would touch, a library that cannot be found)
// is an rsimage::Error whose message says what is wrong and, where a file is involved, names it.
#pragma once

#include <stdexcept>

namespace rsimage {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rsimage
