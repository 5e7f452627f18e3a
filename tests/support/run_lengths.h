// Launches whose runs have chosen lengths, for the tests that pin the kernels' lane paths: runs shorter
// than one step of lanes, exactly one or two steps, and a step and more with a tail (up to the eight
// cells of an AVX2 step and beyond). Such a launch asks for its runs with LaunchOptions::run_length.
#pragma once

#include <cstdint>

namespace rs_test {

inline constexpr uint32_t kRunLengths[] = {1, 3, 4, 5, 8, 9, 16, 17, 33};

}  // namespace rs_test
