// numpy arrays as images: the checks of what the module accepts (uint8, H x W x 3 or 4, RGB order), the
// arrays handed to the host as views of their own memory (or, in a layout no view describes, copied
// once), and results handed to Python without a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "rs/runtime.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"

namespace rsimage_python {

namespace py = pybind11;

// A numpy array checked as an image, with the layout of its memory. The array is held, so its memory
// stays while the view lives (also with the GIL released).
struct PixelArray {
  py::array array;
  uint32_t width = 0, height = 0, channels = 0;
  const uint8_t* data = nullptr;
  ptrdiff_t row_stride = 0, pixel_stride = 0, channel_stride = 0;

  // Rows of RGBA pixels packed top to bottom, as the host holds them: readable in place.
  bool packed_rgba() const {
    return channels == 4 && channel_stride == 1 && pixel_stride == 4 && row_stride == ptrdiff_t{width} * 4;
  }
  // Pixels of packed R, G, B(, A) bytes in rows that follow each other at a positive distance: what the
  // host's image views describe.
  bool viewable() const {
    return channel_stride == 1 && pixel_stride == ptrdiff_t{channels} && row_stride >= ptrdiff_t{width} * channels;
  }
  const uint8_t* at(uint32_t x, uint32_t y) const { return data + y * row_stride + x * pixel_stride; }
};

// The view of a viewable() array's memory.
rsimage::ConstImageView view_of(const PixelArray& pixels);

// The pixels as a view for the host: of the array's own memory where a view describes its layout,
// otherwise of `copy`, which receives them converted once (RGBA, on the context's threads). Called
// without the GIL.
rsimage::ConstImageView input_view(const PixelArray& pixels, const rs::Context& context, rsimage::Image& copy);

// The result of an operation on images like `like`, as Python receives it: `make` gives a new image,
// `into` writes into a view. Without `out` a 4-channel result is made and handed over as it is (an array
// over the host's memory, no copy); a 3-channel one is written into a new RGB array. With `out` (checked
// as check_out says) the result is written into it, and `out` returned. The work runs without the GIL.
py::object run_operation(uint32_t width, uint32_t height, uint32_t channels, py::handle out,
                         const std::function<rsimage::Image()>& make,
                         const std::function<void(rsimage::ImageView)>& into);

// `object` as an image. TypeError for anything but a uint8 array (lists and other sequences are taken
// as numpy makes them), ValueError for another shape; `role` names the argument in the message ("image",
// "second"). With copy false, ValueError for an array that the libraries cannot read as it lies (not
// RGBA pixels packed in rows).
PixelArray pixel_array(py::handle object, const char* role, bool copy = true);

// The pixels as a host image, RGB given an alpha of 255. Called without the GIL; the rows are copied on
// the context's threads.
rsimage::Image to_image(const PixelArray& pixels, const rs::Context& context);

// The checks of an `out` array (the result's shape, uint8, C-contiguous and writable; else TypeError or
// ValueError), made before any work so that a wrong one costs nothing.
void check_out(py::handle out, uint32_t width, uint32_t height, uint32_t channels);

// The image's memory as a (H, W, 4) array that owns it.
py::array owning_array(rsimage::Image&& image);

}  // namespace rsimage_python
