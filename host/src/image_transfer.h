// Moving pixels between host images and runtime allocations of 4-byte pixel elements.
#pragma once

#include <string_view>

#include "rs/runtime.h"
#include "rsimage/image.h"

namespace rsimage::detail {

using PixelConversion = Pixel (*)(Pixel);

// A 2-D pixel allocation with the image's size and pixels, each passed through `convert` when given.
// `operation` names the caller in the error thrown for an image the libraries cannot address (4 GiB or
// more).
rs::Allocation to_allocation(const Image& image, std::string_view operation, PixelConversion convert = nullptr);

// An image with the allocation's size and pixels, each passed through `convert` when given.
Image to_image(const rs::Allocation& allocation, PixelConversion convert = nullptr);

}  // namespace rsimage::detail
