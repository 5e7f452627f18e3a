// Handing host images to the compute libraries without copying them, and spreading the host's own
// per-pixel work over the context's pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "rs/runtime.h"
#include "rsimage/image.h"

namespace rsimage::detail {

// Throws the error of `operation` for an image of 4 GiB or more, which the libraries cannot address.
void require_addressable(const Image& image, std::string_view operation);

// A 2-D pixel allocation over the image's own pixels (no copy). The image must outlive every reference
// to the allocation, bound handles included. The const overload is for sources that the kernels only
// read: nothing may write through the allocation.
rs::Allocation adopt(Image& image, std::string_view operation);
rs::Allocation adopt(const Image& image, std::string_view operation);

// The result of an operation that writes every pixel: its memory is not initialised first.
Image output_like(const Image& image);

// Calls work(begin, end) for bands of rows that together cover [0, height) once, on the context's pool;
// each band is a few hundred KiB of pixels, so that the threads share the rows evenly.
void for_row_bands(const rs::Context& context, const Image& image,
                   const std::function<void(uint32_t begin, uint32_t end)>& work);

}  // namespace rsimage::detail
