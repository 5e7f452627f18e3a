// Implements arrays.h.
#include "arrays.h"

#include <cstring>
#include <memory>
#include <string>

namespace rsimage_python {

namespace {

// Writes the shape the way Python prints a tuple, for use in error messages: (480, 640, 3) for
// three dimensions, and (5,) with its trailing comma for one.
std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) text += (i ? ", " : "") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Runs rows [0, height) in bands on the context's threads.
template <typename Work>
void for_rows(const rs::Context& context, uint32_t width, uint32_t height, Work work) {
  // Leaves early because the next line divides by width; with no rows or no pixels there is also
  // nothing to do.
  if (height == 0 || width == 0) return;
  // A width of 1000 gives 65536 / 1000 = 65 rows a band. Rows wider than 65536 pixels would give
  // 0, so the minimum of 1 keeps the band count below from dividing by zero.
  const uint32_t rows = std::max<uint32_t>(1, (1u << 16) / width);  // about 256 KiB of pixels a band
  // Rounds up so that a short last band is counted: 480 rows in bands of 65 give 544 / 65 = 8
  // bands, the last covering rows 455 to 479. The sum is done in size_t so that a height near the
  // 32-bit limit does not wrap.
  const size_t bands = (size_t{height} + rows - 1) / rows;
  context.parallel(bands, [&](size_t band) {
    const uint32_t begin = static_cast<uint32_t>(band * rows);
    const uint32_t end = std::min(height, begin + rows);
    for (uint32_t y = begin; y < end; ++y) work(y);
  });
}

}  // namespace

PixelArray pixel_array(py::handle object, const char* role, bool copy) {
  if (!py::isinstance<py::array>(object)) {
    // Strings, bytes and None are refused before numpy can wrap them in an array, so the message
    // names the type the caller passed.
    if (py::isinstance<py::str>(object) || py::isinstance<py::bytes>(object) || object.is_none())
      throw py::type_error(std::string(role) + ": expected a numpy uint8 array of shape (H, W, 4) or (H, W, 3), not " +
                           std::string(py::str(py::type::of(object).attr("__name__"))));
  }
  // ensure() returns an empty handle and clears the Python error when the conversion fails, hence
  // the test that follows.
  py::array array = py::array::ensure(object);
  if (!array) throw py::type_error(std::string(role) + ": expected a numpy uint8 array of shape (H, W, 4) or (H, W, 3)");
  // No cast is made to uint8: a plain list of Python ints becomes an array of a wider integer type
  // and is refused here.
  if (!array.dtype().is(py::dtype::of<uint8_t>()))
    throw py::type_error(std::string(role) + ": expected a numpy array of dtype uint8, not " +
                         std::string(py::str(array.dtype())));
  if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4))
    throw py::value_error(std::string(role) + ": expected an array of shape (H, W, 4) (RGBA) or (H, W, 3) (RGB), not " +
                          shape_text(array));
  if (array.shape(0) > UINT32_MAX || array.shape(1) > UINT32_MAX)
    throw py::value_error(std::string(role) + ": an image of " + shape_text(array) + " is too large");
  PixelArray pixels;
  pixels.height = static_cast<uint32_t>(array.shape(0));
  pixels.width = static_cast<uint32_t>(array.shape(1));
  pixels.channels = static_cast<uint32_t>(array.shape(2));
  pixels.data = static_cast<const uint8_t*>(array.data());
  // Strides are in bytes and may be negative: for image[::-1] the data pointer is at the last row
  // in memory and row_stride steps backwards.
  pixels.row_stride = array.strides(0);
  pixels.pixel_stride = array.strides(1);
  pixels.channel_stride = array.strides(2);
  // Moved last, since the lines above still read `array`. The data pointer stays good because the
  // same numpy object is now held by `pixels`.
  pixels.array = std::move(array);
  // What the libraries read as it lies: RGBA pixels in rows that start on whole pixels.
  if (!copy && pixels.width && pixels.height && !(pixels.channels == 4 && pixels.viewable() && pixels.row_stride % 4 == 0))
    throw py::value_error(std::string(role) + ": copy=False needs RGBA pixels packed in rows (a C-contiguous (H, W, 4) "
                          "uint8 array, or a crop of one); this " + shape_text(pixels.array) + " array would be copied");
  return pixels;
}

rsimage::Image to_image(const PixelArray& pixels, const rs::Context& context) {
  rsimage::Image image = rsimage::Image::uninitialised(pixels.width, pixels.height);
  const bool alpha = pixels.channels == 4;
  // Kept signed, so a channel-reversed view such as image[..., ::-1] has c = -1 and p[2 * c] still
  // finds its third channel.
  const ptrdiff_t c = pixels.channel_stride;
  for_rows(context, pixels.width, pixels.height, [&](uint32_t y) {
    rsimage::Pixel* row = image.row(y).data();
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.at(x, y);
      row[x] = {p[0], p[c], p[2 * c], alpha ? p[3 * c] : uint8_t{255}};
    }
  });
  return image;
}

py::array owning_array(rsimage::Image&& image) {
  auto owner = std::make_unique<rsimage::Image>(std::move(image));
  const rsimage::Image& held = *owner;
  // The capsule frees the image when the last array using it goes. `owner` lets go only once the
  // capsule exists, so the image is not leaked if making the capsule throws.
  py::capsule base(owner.get(), [](void* image) { delete static_cast<rsimage::Image*>(image); });
  owner.release();
  const py::ssize_t width = held.width, height = held.height;
  // Passing `base` makes numpy use the pixels in place and keep a reference to the capsule;
  // without a base it would copy them.
  return py::array(py::dtype::of<uint8_t>(), {height, width, py::ssize_t{4}}, {width * 4, py::ssize_t{4}, py::ssize_t{1}},
                   held.pixels.data(), base);
}

void check_out(py::handle out, uint32_t width, uint32_t height, uint32_t channels) {
  if (out.is_none()) return;
  if (!py::isinstance<py::array>(out)) throw py::type_error("out: expected a numpy uint8 array");
  const py::array array = py::reinterpret_borrow<py::array>(out);
  if (!array.dtype().is(py::dtype::of<uint8_t>()))
    throw py::type_error("out: expected a numpy array of dtype uint8, not " + std::string(py::str(array.dtype())));
  if (array.ndim() != 3 || array.shape(0) != height || array.shape(1) != width || array.shape(2) != channels)
    throw py::value_error("out: expected an array of shape (" + std::to_string(height) + ", " + std::to_string(width) +
                          ", " + std::to_string(channels) + "), not " + shape_text(array));
  if (!(array.flags() & py::array::c_style)) throw py::value_error("out: the array must be C-contiguous");
  if (!array.writeable()) throw py::value_error("out: the array is read-only");
}

// Needs viewable() to hold: that rules out a negative row_stride, which the cast to size_t would
// turn into a huge distance.
rsimage::ConstImageView view_of(const PixelArray& pixels) {
  return rsimage::ConstImageView(pixels.data, pixels.width, pixels.height, static_cast<size_t>(pixels.row_stride),
                                 pixels.channels);
}

rsimage::ConstImageView input_view(const PixelArray& pixels, const rs::Context& context, rsimage::Image& copy) {
  if (pixels.viewable()) return view_of(pixels);
  // The returned view now points into the caller's `copy`, which must outlive it; on the path
  // above `copy` is left untouched.
  copy = to_image(pixels, context);
  return copy;
}

py::object run_operation(uint32_t width, uint32_t height, uint32_t channels, py::handle out,
                         const std::function<rsimage::Image()>& make,
                         const std::function<void(rsimage::ImageView)>& into) {
  check_out(out, width, height, channels);
  if (out.is_none() && channels == 4) {
    rsimage::Image result;
    {
      // The inner block ends before owning_array, so the GIL is held again when Python objects are
      // made.
      py::gil_scoped_release unlocked;
      result = make();
    }
    return owning_array(std::move(result));
  }
  py::array target = out.is_none() ? py::array(py::dtype::of<uint8_t>(),
                                               {py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{channels}})
                                   : py::reinterpret_borrow<py::array>(out);
  // The pointer is taken while the GIL is still held. `target` holds a reference to the array, so
  // its memory stays while `into` writes without the GIL.
  const rsimage::ImageView view(target.mutable_data(), width, height, 0, channels);
  {
    py::gil_scoped_release unlocked;
    into(view);
  }
  return target;
}

}  // namespace rsimage_python
