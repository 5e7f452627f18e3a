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

// Moves images and their metadata between Python objects and the host's file readers and encoders.
// Small converters pair up, one for each direction (bytes, text pairs, resolution), and the
// properties, the constructor and the pickling of Metadata share them, so a value has the same
// form everywhere. Reading yields an (array, metadata) tuple; encoding checks the array, gathers
// the options and then works from a view of the pixels or row by row. Python objects are touched
// only while the GIL is held: inputs are converted before it is released and results are built
// after it is taken back.
std::vector<std::byte> bytes_of(const py::bytes& value) {
  const std::string_view text = value;
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

// Copies the data into a new Python object, so the GIL must be held.
py::bytes to_bytes(const std::vector<std::byte>& value) {
  return py::bytes(reinterpret_cast<const char*>(value.data()), value.size());
}

std::vector<rsimage::TextEntry> texts_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<rsimage::TextEntry> texts;
  for (const auto& [keyword, text] : pairs) texts.push_back({keyword, text});
  return texts;
}

// The inverse of texts_of. Order and repeated keywords are kept, which a dict would not do.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<rsimage::TextEntry>& texts) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const rsimage::TextEntry& entry : texts) pairs.emplace_back(entry.keyword, entry.text);
  return pairs;
}

// Resolution as (x, y, unit): unit "inch", "cm", "m" or "" (none), 0 where not known.
using ResolutionTuple = std::tuple<uint32_t, uint32_t, std::string>;

// The inverse of resolution_of: each string given here is one that it accepts, so a resolution
// survives pickling and a read followed by an assignment. A unit other than the three named gives
// "".
ResolutionTuple tuple_of(const rsimage::Resolution& resolution) {
  using Unit = rsimage::Resolution::Unit;
  const char* unit = resolution.unit == Unit::per_inch         ? "inch"
                     : resolution.unit == Unit::per_centimetre ? "cm"
                     : resolution.unit == Unit::per_metre      ? "m"
                                                               : "";
  return {resolution.x, resolution.y, unit};
}

// The unit must match exactly: (300, 300, "inch") is taken, while "Inch" raises ValueError. An
// empty unit leaves the unit that a new Resolution starts with.
rsimage::Resolution resolution_of(const ResolutionTuple& value) {
  using Unit = rsimage::Resolution::Unit;
  const auto& [x, y, unit] = value;
  rsimage::Resolution resolution;
  resolution.x = x;
  resolution.y = y;
  if (unit == "inch") resolution.unit = Unit::per_inch;
  else if (unit == "cm") resolution.unit = Unit::per_centimetre;
  else if (unit == "m") resolution.unit = Unit::per_metre;
  else if (!unit.empty()) throw py::value_error("resolution: the unit is \"inch\", \"cm\", \"m\" or \"\", not \"" + unit + "\"");
  return resolution;
}

// `field` serves both as the Python name and as the member, so the two must be spelled alike. The
// getter makes a new bytes object at each access and the setter replaces the whole block.
#define RSIMAGE_BYTES_PROPERTY(field, doc)                                                   \
  def_property(                                                                             \
      #field, [](const rsimage::Metadata& m) { return to_bytes(m.field); },                 \
      [](rsimage::Metadata& m, const py::bytes& value) { m.field = bytes_of(value); }, doc)

// The lists cross by copy (pybind11/stl.h), so `m.comments.append(...)` changes only a temporary
// list; a caller has to assign a whole list to change the metadata. The same holds for `texts`.
void bind_metadata(py::module_& module) {
  py::class_<rsimage::Metadata>(module, "Metadata", R"doc(
Metadata(*, exif=b"", xmp=b"", icc=b"", iptc=b"", comments=[], texts=[], resolution=(0, 0, ""))

The metadata that travels with a photo's pixels, as the tool keeps it: `exif` (the TIFF structure from
its byte-order mark on, as in a JPEG's APP1 Exif segment without its header), `xmp` (the XMP packet),
`icc` (the whole ICC colour profile) and `iptc` (the IPTC records) as bytes; `comments` (a JPEG's
comment segments, the encoder's own among them in a file it wrote), `texts` (a PNG's text chunks as
(keyword, text) pairs) and `resolution` ((x, y, unit), pixels per "inch", "cm" or "m", 0 where not
known). read() fills it from JPEG and PNG files; write() and encode_jpeg() put it back where the format
holds it.
)doc")
      .def(py::init([](const py::bytes& exif, const py::bytes& xmp, const py::bytes& icc, const py::bytes& iptc,
                       std::vector<std::string> comments, const std::vector<std::pair<std::string, std::string>>& texts,
                       const ResolutionTuple& resolution) {
             // Every argument is keyword-only and has an empty default, so Metadata() is an empty
             // block. A bad resolution unit raises ValueError here, before an object exists.
             rsimage::Metadata m;
             m.exif = bytes_of(exif);
             m.xmp = bytes_of(xmp);
             m.icc = bytes_of(icc);
             m.iptc = bytes_of(iptc);
             m.comments = std::move(comments);
             m.texts = texts_of(texts);
             m.resolution = resolution_of(resolution);
             return m;
           }),
           py::kw_only(), py::arg("exif") = py::bytes(), py::arg("xmp") = py::bytes(), py::arg("icc") = py::bytes(),
           py::arg("iptc") = py::bytes(), py::arg("comments") = std::vector<std::string>{},
           py::arg("texts") = std::vector<std::pair<std::string, std::string>>{},
           py::arg("resolution") = ResolutionTuple{0, 0, ""})
      .RSIMAGE_BYTES_PROPERTY(exif, "The EXIF block (bytes).")
      .RSIMAGE_BYTES_PROPERTY(xmp, "The XMP packet (bytes).")
      .RSIMAGE_BYTES_PROPERTY(icc, "The ICC profile (bytes).")
      .RSIMAGE_BYTES_PROPERTY(iptc, "The IPTC records (bytes).")
      .def_readwrite("comments", &rsimage::Metadata::comments, "A JPEG's comment segments (a list of str).")
      .def_property(
          "texts", [](const rsimage::Metadata& m) { return pairs_of(m.texts); },
          [](rsimage::Metadata& m, const std::vector<std::pair<std::string, std::string>>& value) { m.texts = texts_of(value); },
          "A PNG's text chunks, as a list of (keyword, text) pairs.")
      .def_property(
          "resolution", [](const rsimage::Metadata& m) { return tuple_of(m.resolution); },
          [](rsimage::Metadata& m, const ResolutionTuple& value) { m.resolution = resolution_of(value); },
          "The pixel density as (x, y, unit): pixels per \"inch\", \"cm\" or \"m\" (\"\" without a unit), 0 where not known.")
      .def_property_readonly(
          "orientation", [](const rsimage::Metadata& m) { return rsimage::exif_orientation(m.exif); },
          "The EXIF orientation, 1 to 8 (1 when there is none).")
      .def("__bool__", [](const rsimage::Metadata& m) { return !m.empty(); })
      .def(py::self == py::self)
      .def("__repr__",
           [](const rsimage::Metadata& m) {
             // Shows the sizes of the binary blocks and the counts of the lists rather than their
             // contents, which can be long.
             return "rsimage.Metadata(exif=<" + std::to_string(m.exif.size()) + " bytes>, xmp=<" +
                    std::to_string(m.xmp.size()) + " bytes>, icc=<" + std::to_string(m.icc.size()) + " bytes>, iptc=<" +
                    std::to_string(m.iptc.size()) + " bytes>, " + std::to_string(m.comments.size()) + " comments, " +
                    std::to_string(m.texts.size()) + " texts, resolution=(" + std::to_string(m.resolution.x) + ", " +
                    std::to_string(m.resolution.y) + ", \"" + std::get<2>(tuple_of(m.resolution)) + "\"))";
           })
      .def(py::pickle(
          [](const rsimage::Metadata& m) {
            // The order of these seven items is the pickle format. The function below reads them
            // back by index, so a new field has to be added in both places, and moving one would
            // misread pickles already stored.
            return py::make_tuple(to_bytes(m.exif), to_bytes(m.xmp), to_bytes(m.icc), to_bytes(m.iptc), m.comments,
                                  pairs_of(m.texts), tuple_of(m.resolution));
          },
          [](const py::tuple& state) {
            rsimage::Metadata m;
            m.exif = bytes_of(state[0]);
            m.xmp = bytes_of(state[1]);
            m.icc = bytes_of(state[2]);
            m.iptc = bytes_of(state[3]);
            // Items 4 to 6 are cast explicitly to the C++ types that the converters take; a state
            // of another shape fails in the cast. resolution_of checks the unit again, as it does
            // for the constructor.
            m.comments = state[4].cast<std::vector<std::string>>();
            m.texts = texts_of(state[5].cast<std::vector<std::pair<std::string, std::string>>>());
            m.resolution = resolution_of(state[6].cast<ResolutionTuple>());
            return m;
          }));
}

#undef RSIMAGE_BYTES_PROPERTY

// `source` is a path (str) or the bytes of an encoded file.
py::tuple read(const py::object& source, uint64_t max_pixels, bool auto_orient, bool strip) {
  // Both branches below read with the same options, so a path and the bytes of the same file are
  // subject to the same pixel limit and orientation.
  rsimage::ReadOptions options;
  options.max_pixels = max_pixels;
  options.limit_name = "max_pixels";
  options.auto_orient = auto_orient;
  rsimage::Photo photo;
  // A str is always taken as a path; anything else must offer the buffer protocol. The path is
  // copied into a C++ string before the GIL is released.
  if (py::isinstance<py::str>(source)) {
    const std::string path = py::cast<std::string>(source);
    py::gil_scoped_release unlocked;
    photo = rsimage::read_photo(path, options);
  } else {
    // The buffer_info keeps the exporter's memory held while the GIL is released. It is declared
    // before the release so that it is destroyed after the GIL is back, as giving up a Python
    // buffer requires.
    const py::buffer_info buffer = py::buffer(source).request();
    // `size` counts items, not bytes: a buffer of 10 items of 2 bytes is 20 bytes long.
    const std::span bytes(static_cast<const std::byte*>(buffer.ptr), static_cast<size_t>(buffer.size * buffer.itemsize));
    py::gil_scoped_release unlocked;
    // Must live until read_photo returns, since the path stops working once its descriptor is
    // closed.
    const MemoryFile file(bytes);
    try {
      photo = rsimage::read_photo(file.path(), options);
    } catch (const rsimage::Error& error) {
      // The host's message may name the /proc path, which means nothing to the caller, so named()
      // replaces it. Only rsimage::Error is rewritten; other exceptions pass unchanged.
      throw rsimage::Error(file.named(error.what()));
    }
  }
  // Done after the read, so dropping the metadata does not take the orientation away from a read
  // with auto_orient.
  if (strip) photo.metadata = {};
  return py::make_tuple(owning_array(std::move(photo.image)), std::move(photo.metadata));
}

// Gathers the settings into one struct without checking them. A null metadata pointer, which is
// Python's None, leaves the options' own default; otherwise the metadata is copied, so the options
// do not depend on the Python object afterwards.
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
  // The array, the context and the options are all prepared under the GIL; the block below then
  // uses only C++ values and the array's memory.
  const PixelArray pixels = pixel_array(image, "image");
  rs::Context& pool = context_of(context);
  rsimage::EncodeOptions options =
      encode_options(quality, restart, metadata, optimize, progressive, std::move(comment), stripe);
  // Outlives the block without the GIL because its bytes become a Python object only at the end.
  rsimage::VectorSink sink;
  {
    py::gil_scoped_release unlocked;
    // An array whose layout the encoder can take directly is passed as a view, without a copy.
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
  // The last case takes every name that is not one of the three before it, so "pam" needs no test
  // of its own.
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
  // The options hold a pointer to the context. It is looked up here because context_of needs the
  // GIL, and it is used again below for input_view.
  options.context = &context_of(context);
  py::gil_scoped_release unlocked;
  // Handed to input_view by reference and declared outside the call, so any pixels put into it
  // stay valid until write_image returns.
  rsimage::Image converted;
  rsimage::write_image(path, input_view(pixels, *options.context, converted), options);
}

}  // namespace

// Metadata is registered first so that pybind11 can name the type in the signatures of the
// functions that take it. None for `metadata` arrives in them as a null pointer.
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
