// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// The runtime's C++ API for hosts: contexts, allocations, loaded scripts.
#pragma once

#include "rs/allocation.h"
#include "rs/context.h"
#include "rs/error.h"
#include "rs/info.h"
#include "rs/script.h"
