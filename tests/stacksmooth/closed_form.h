// The stack blur's result written directly from its definition, to check the kernels against: each output
// is the triangle-weighted sum of the window around it, with the edge pixels repeated as far as the
// window reaches past the line, normalised by the multiply-and-shift of its radius and clamped to the
// pixel's alpha. Slow (radius operations per pixel) and independent of the library's running sums.
#pragma once

#include <cstdint>
#include <vector>

#include "support/blur_driver.h"

namespace stacksmooth_test {

// Blurs every row (columns = false) or every column of a width x height image, each line read from the
// unchanged input.
std::vector<Pixel> closed_form(const std::vector<Pixel>& image, uint32_t width, uint32_t height,
                               uint32_t radius, bool columns);

}  // namespace stacksmooth_test
