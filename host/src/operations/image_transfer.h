// Handing host images to the compute libraries without copying them, and spreading the host's own
// per-pixel work over the context's pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"

namespace rsimage::detail {

// Throws the error of `operation` for an image of 4 GiB or more, which the libraries cannot address.
void require_addressable(const Image& image, std::string_view operation);
void require_addressable(uint32_t width, uint32_t height, std::string_view operation);

// A 2-D pixel allocation over the image's own pixels (no copy). The image must outlive every reference
// to the allocation, bound handles included. The const overload is for sources that the kernels only
// read: nothing may write through the allocation.
rs::Allocation adopt(Image& image, std::string_view operation);
rs::Allocation adopt(const Image& image, std::string_view operation);

// The result of an operation that writes every pixel: its memory is not initialised first.
Image output_like(const Image& image);
Image output_like(uint32_t width, uint32_t height);

// Calls work(begin, end) for bands of rows that together cover [0, height) once, on the context's pool;
// each band is a few hundred KiB of pixels, so that the threads share the rows evenly.
void for_row_bands(const rs::Context& context, const Image& image,
                   const std::function<void(uint32_t begin, uint32_t end)>& work);

// The same over the rows of a view's size.
void for_row_bands(const rs::Context& context, uint32_t width, uint32_t height,
                   const std::function<void(uint32_t begin, uint32_t end)>& work);

// Whether the libraries can read or write the view's memory where it lies: 4 channels, a stride that is
// a multiple of 4 and every pixel within 4 GiB of the first (the libraries address 32-bit offsets).
bool adoptable(ConstImageView view);
// A 2-D pixel allocation over an adoptable view's memory (no copy); as adopt() of an image otherwise.
rs::Allocation adopt(ConstImageView view, std::string_view operation);
rs::Allocation adopt(ImageView view, std::string_view operation);

// The view's pixels as an image of their own, converted on the pool (3 channels get alpha 255).
Image to_image(const rs::Context& context, ConstImageView view);
// Copies `image` into `out` of the same size on the pool (3 channels drop the alpha), writing its pixels only.
void store(const rs::Context& context, const Image& image, ImageView out);
// One row of `width` pixels from a view's row into RGBA, and back.
void row_to_rgba(const uint8_t* from, uint32_t channels, Pixel* to, uint32_t width);
void row_from_rgba(const Pixel* from, uint8_t* to, uint32_t channels, uint32_t width);

// Refuses `out` whose size differs from `width` x `height`, naming `operation`.
void require_out_size(ConstImageView out, uint32_t width, uint32_t height, std::string_view operation);
// Whether `a` and `b` are the same pixels in the same layout (an operation that works pixel by pixel may
// then read and write them at once).
bool same_pixels(ConstImageView a, ConstImageView b);

}  // namespace rsimage::detail
