// The runtime's C++ API for hosts: contexts, allocations, loaded scripts.
#pragma once

#include "rs/allocation.h"
#include "rs/context.h"
#include "rs/error.h"
#include "rs/info.h"
#include "rs/script.h"
