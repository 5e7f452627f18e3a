// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// Threads started for the work: the workers of a context's pool, the coders of the bands of a restart
// encode, the reader of an encode's next stripe, the files of a batch. When the system has no thread to
// give (a limit on processes or threads, or no memory for a stack), every one of them says so alike, in
// one message: what could not start, the system's reason, and what to do about it. Whoever starts a
// thread stops and joins those it started before it reports this.
#pragma once

#include <system_error>

#include "rs/error.h"

namespace rs {

// "could not start a worker thread (Resource temporarily unavailable): ask for fewer --jobs or --threads",
// from the error that std::thread (or std::async) throws when the thread cannot start.
Error thread_start_error(const std::system_error& error);

}  // namespace rs
