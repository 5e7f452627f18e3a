// A vectorised kernel held to its portable build (every kernel on its scalar lanes): both builds launched
// on the same inputs with one run of every length 1 .. 2 x the kernel's widest lane group, from several
// first cells, over a few widths of grid, must write the same bytes. A run that reaches the widest group,
// and every narrower group and leftover after it, is a run of the length asked (LaunchOptions::run_length),
// whatever the runtime's own cut would be. Which groups the shipping build takes is the processor's
// choice: the test programs run once more on emulated processors without AVX-512 and without AVX.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rs/runtime.h"

namespace rs_test {

// What one launch of a kernel uses on one build: the allocations it is launched with (empty where its
// signature has none) and those it writes through its bound handles, by name, which must agree too.
struct LanesLaunch {
  rs::Allocation in, out;
  std::vector<std::pair<std::string, rs::Allocation>> written;
};

struct LanesKernel {
  std::string kernel;
  uint32_t widest = 1;            // cells that the widest lane group of any build takes at once
  std::vector<uint32_t> widths;   // grid widths to launch over
  uint32_t rows = 1;              // rows 0 .. rows - 1 of the grid, each one run of the same cells
  // Makes and binds, on `script`, everything a launch over a grid `width` cells wide reads and writes,
  // with every input (and every byte the launch may leave alone) a function of `seed` alone, so that both
  // builds start from the same bytes.
  std::function<LanesLaunch(rs::Script& script, uint32_t width, uint64_t seed)> prepare;
};

// The kernel on `shipping` and `portable` (instances of the two builds of one library, each set up as the
// kernel needs) for every run: success, or the first run whose bytes differ, with the element where.
::testing::AssertionResult lanes_agree(rs::Script& shipping, rs::Script& portable, const LanesKernel& kernel);

}  // namespace rs_test
