// numpy arrays as images: the checks of what the module accepts (uint8, H x W x 3 or 4, RGB order), the
// copy into the host's image where the host needs one, and results handed to Python without a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "rs/runtime.h"
#include "rsimage/image.h"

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
  const uint8_t* at(uint32_t x, uint32_t y) const { return data + y * row_stride + x * pixel_stride; }
};

// `object` as an image. TypeError for anything but a uint8 array (lists and other sequences are taken
// as numpy makes them), ValueError for another shape; `role` names the argument in the message ("image",
// "second"). With copy false, ValueError for an array that cannot be read as it lies (not RGBA rows
// packed top to bottom).
PixelArray pixel_array(py::handle object, const char* role, bool copy = true);

// The pixels as a host image, RGB given an alpha of 255. Called without the GIL; the rows are copied on
// the context's threads.
rsimage::Image to_image(const PixelArray& pixels, const rs::Context& context);

// A result to Python: for 4 channels an array over the image's own memory, whose base owns the image
// (no copy); for 3 the RGB of it. With `out` (an array of the result's shape, uint8, C-contiguous and
// writable, else ValueError) the result is written into it and `out` returned. Called with the GIL.
py::object deliver(rsimage::Image&& image, uint32_t channels, const rs::Context& context, py::handle out);

// The checks of deliver's `out`, made before any work so that a wrong one costs nothing.
void check_out(py::handle out, uint32_t width, uint32_t height, uint32_t channels);

// The image's memory as a (H, W, 4) array that owns it.
py::array owning_array(rsimage::Image&& image);

}  // namespace rsimage_python
