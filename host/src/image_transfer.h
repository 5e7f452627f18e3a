// Moving pixels between host images and runtime allocations of 4-byte pixel elements.
#pragma once

#include <string_view>

#include "rs/runtime.h"
#include "rsimage/image.h"

namespace rsimage::detail {

// A 2-D pixel allocation with the image's size and pixels. `operation` names the caller in the error
// thrown for an image the libraries cannot address (4 GiB or more).
rs::Allocation to_allocation(const Image& image, std::string_view operation);

// An image with the allocation's size and pixels.
Image to_image(const rs::Allocation& allocation);

}  // namespace rsimage::detail
