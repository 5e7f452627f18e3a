// The one exception type of the runtime: every misuse a host can make (a bad metadata text, a missing
// symbol, a variable set with the wrong size, a launch whose grid does not fit) is reported with it.
#pragma once

#include <stdexcept>

namespace rs {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rs
