// Image files and JPEG streams: read() with the metadata, write() in every format the tool writes, and
// encode_jpeg() to bytes; rsimage.Metadata, the EXIF, XMP and ICC profile that travel with pixels.
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "array_rows.h"
#include "arrays.h"
#include "bindings.h"
#include "context.h"
#include "memory_file.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

std::vector<std::byte> bytes_of(const py::bytes& value) {
  const std::string_view text = value;
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

py::bytes to_bytes(const std::vector<std::byte>& value) {
  return py::bytes(reinterpret_cast<const char*>(value.data()), value.size());
}

void bind_metadata(py::module_& module) {
  py::class_<rsimage::Metadata>(module, "Metadata", R"doc(
Metadata(exif=b"", xmp=b"", icc=b"")

The metadata that travels with a photo's pixels, as bytes: `exif` (the TIFF structure from its
byte-order mark on, as in a JPEG's APP1 Exif segment without its header), `xmp` (the XMP packet) and
`icc` (the whole ICC colour profile). read() fills it from JPEG and PNG files; write() and encode_jpeg()
put it back (JPEG: right after APP0; PNG: eXIf, iTXt and iCCP chunks).
)doc")
      .def(py::init([](const py::bytes& exif, const py::bytes& xmp, const py::bytes& icc) {
             return rsimage::Metadata{bytes_of(exif), bytes_of(xmp), bytes_of(icc)};
           }),
           py::kw_only(), py::arg("exif") = py::bytes(), py::arg("xmp") = py::bytes(), py::arg("icc") = py::bytes())
      .def_property(
          "exif", [](const rsimage::Metadata& m) { return to_bytes(m.exif); },
          [](rsimage::Metadata& m, const py::bytes& value) { m.exif = bytes_of(value); }, "The EXIF block (bytes).")
      .def_property(
          "xmp", [](const rsimage::Metadata& m) { return to_bytes(m.xmp); },
          [](rsimage::Metadata& m, const py::bytes& value) { m.xmp = bytes_of(value); }, "The XMP packet (bytes).")
      .def_property(
          "icc", [](const rsimage::Metadata& m) { return to_bytes(m.icc); },
          [](rsimage::Metadata& m, const py::bytes& value) { m.icc = bytes_of(value); }, "The ICC profile (bytes).")
      .def_property_readonly(
          "orientation", [](const rsimage::Metadata& m) { return rsimage::exif_orientation(m.exif); },
          "The EXIF orientation, 1 to 8 (1 when there is none).")
      .def("__bool__", [](const rsimage::Metadata& m) { return !m.empty(); })
      .def(py::self == py::self)
      .def("__repr__",
           [](const rsimage::Metadata& m) {
             return "rsimage.Metadata(exif=<" + std::to_string(m.exif.size()) + " bytes>, xmp=<" +
                    std::to_string(m.xmp.size()) + " bytes>, icc=<" + std::to_string(m.icc.size()) + " bytes>)";
           })
      .def(py::pickle(
          [](const rsimage::Metadata& m) { return py::make_tuple(to_bytes(m.exif), to_bytes(m.xmp), to_bytes(m.icc)); },
          [](const py::tuple& state) {
            return rsimage::Metadata{bytes_of(state[0]), bytes_of(state[1]), bytes_of(state[2])};
          }));
}

// `source` is a path (str) or the bytes of an encoded file.
py::tuple read(const py::object& source, uint64_t max_pixels, bool auto_orient, bool strip) {
  rsimage::ReadOptions options;
  options.max_pixels = max_pixels;
  options.limit_name = "max_pixels";
  options.auto_orient = auto_orient;
  rsimage::Photo photo;
  if (py::isinstance<py::str>(source)) {
    const std::string path = py::cast<std::string>(source);
    py::gil_scoped_release unlocked;
    photo = rsimage::read_photo(path, options);
  } else {
    const py::buffer_info buffer = py::buffer(source).request();
    const std::span bytes(static_cast<const std::byte*>(buffer.ptr), static_cast<size_t>(buffer.size * buffer.itemsize));
    py::gil_scoped_release unlocked;
    const MemoryFile file(bytes);
    try {
      photo = rsimage::read_photo(file.path(), options);
    } catch (const rsimage::Error& error) {
      throw rsimage::Error(file.named(error.what()));
    }
  }
  if (strip) photo.metadata = {};
  return py::make_tuple(owning_array(std::move(photo.image)), std::move(photo.metadata));
}

rsimage::EncodeOptions encode_options(int quality, std::optional<uint32_t> restart, const rsimage::Metadata* metadata,
                                      bool optimize, bool progressive, std::optional<std::string> comment,
                                      uint32_t stripe) {
  rsimage::EncodeOptions options;
  options.quality = quality;
  options.restart_rows = restart;
  if (metadata) options.metadata = *metadata;
  options.optimize = optimize;
  options.progressive = progressive;
  options.comment = std::move(comment);
  options.stripe_rows = stripe;
  return options;
}

py::bytes encode_jpeg(const py::object& image, int quality, std::optional<uint32_t> restart,
                      const rsimage::Metadata* metadata, bool optimize, bool progressive,
                      std::optional<std::string> comment, uint32_t stripe, const py::object& context) {
  const PixelArray pixels = pixel_array(image, "image");
  rs::Context& pool = context_of(context);
  rsimage::EncodeOptions options =
      encode_options(quality, restart, metadata, optimize, progressive, std::move(comment), stripe);
  rsimage::VectorSink sink;
  {
    py::gil_scoped_release unlocked;
    if (pixels.viewable()) {
      rsimage::encode_jpeg(pool, view_of(pixels), sink, options);
    } else {
      ArrayRowSource rows(pixels);  // any other layout row by row, never copied whole
      rsimage::encode_jpeg(pool, rows, sink, options);
    }
  }
  return to_bytes(sink.bytes());
}

// Writes `image` to `path` as `format` ("png", "jpeg", "ppm", "pam") through the host's writer, which
// puts the file in place whole; JPEG with the encoder's options.
void write(const std::string& path, const py::object& image, const std::string& format,
           const rsimage::Metadata* metadata, int quality, bool optimize, bool progressive,
           std::optional<uint32_t> restart, std::optional<std::string> comment, uint32_t stripe,
           const py::object& context) {
  const PixelArray pixels = pixel_array(image, "image");
  rsimage::WriteOptions options;
  options.format = format == "png"    ? rsimage::ImageFormat::png
                   : format == "jpeg" ? rsimage::ImageFormat::jpeg
                   : format == "ppm"  ? rsimage::ImageFormat::ppm
                                      : rsimage::ImageFormat::pam;
  if (metadata) options.metadata = *metadata;
  options.quality = quality;
  options.optimize = optimize;
  options.progressive = progressive;
  options.restart_rows = restart;
  options.comment = std::move(comment);
  options.stripe_rows = stripe;
  options.context = &context_of(context);
  py::gil_scoped_release unlocked;
  rsimage::Image converted;
  rsimage::write_image(path, input_view(pixels, *options.context, converted), options);
}

}  // namespace

void bind_files(py::module_& module) {
  bind_metadata(module);
  module.def("_read", &read, py::arg("source"), py::arg("max_pixels"), py::arg("auto_orient"), py::arg("strip"));
  module.def("_encode_jpeg", &encode_jpeg, py::arg("image"), py::arg("quality"), py::arg("restart"),
             py::arg("metadata").none(true), py::arg("optimize"), py::arg("progressive"), py::arg("comment"),
             py::arg("stripe"), py::arg("context"));
  module.def("_write", &write, py::arg("path"), py::arg("image"), py::arg("format"), py::arg("metadata").none(true),
             py::arg("quality"), py::arg("optimize"), py::arg("progressive"), py::arg("restart"), py::arg("comment"),
             py::arg("stripe"), py::arg("context"));
}

}  // namespace rsimage_python
