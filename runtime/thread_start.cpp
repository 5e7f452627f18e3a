// Implements thread_start_error() of rs/thread_start.h: the one message that every place that starts a
// thread gives when the system has none to give.
#include "rs/thread_start.h"

#include <string>

namespace rs {

Error thread_start_error(const std::system_error& error) {
  return Error("could not start a worker thread (" + error.code().message() + "): ask for fewer --jobs or --threads");
}

}  // namespace rs
