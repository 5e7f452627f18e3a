// Batches of image files for rsimage.dask: _plan_batch names every output as the tool's --output-dir
// does and refuses the batches it refuses, before any work; _run_batch does a list of planned files on
// one context through the host's run_batch, each file as the tool does it (the same bytes), the GIL
// released meanwhile, and gives one small result per file (never pixels); _BatchCube is grade's CUBE,
// read as the tool reads it.
#include <pybind11/stl.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "context.h"
#include "input_format.h"  // the tool's: a batch's outputs are named by what their inputs hold
#include "rsimage/batch.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

using rsimage::ImageFormat;

// The extension of a batch output in `format`, as the tool's batches name it; HEIC and AVIF, which
// are read only, give JPEG: a photo stays a lossy photo.
const char* extension_of(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return ".png";
    case ImageFormat::jpeg: return ".jpg";
    case ImageFormat::ppm: return ".ppm";
    case ImageFormat::pam: return ".pam";
    case ImageFormat::webp: return ".webp";
    case ImageFormat::tiff: return ".tif";
    case ImageFormat::heif: return ".jpg";
  }
  return ".png";
}

std::optional<ImageFormat> format_named(const std::string& name) {
  if (name == "png") return ImageFormat::png;
  if (name == "jpeg" || name == "jpg") return ImageFormat::jpeg;
  if (name == "ppm") return ImageFormat::ppm;
  if (name == "pam") return ImageFormat::pam;
  if (name == "webp") return ImageFormat::webp;
  if (name == "tiff" || name == "tif") return ImageFormat::tiff;
  return std::nullopt;
}

// The extension of the output made from `input`, as the tool's batches name it: .jpg for encode, else
// that of `format`, else of the input's own format (by its contents), spelled as the input spells it
// when its name says that format. An unreadable input keeps its extension: it fails when it is read.
std::string output_extension(const std::string& command, const std::optional<ImageFormat>& format,
                             const std::string& input) {
  if (command == "encode") return ".jpg";
  if (format) return extension_of(*format);
  const std::optional<ImageFormat> named = rsimage::format_from_extension(input);
  const std::optional<ImageFormat> held = rsimage_tool::sniff_format(input);
  if (held == ImageFormat::heif) return extension_of(*held);
  if (held) return named == held ? std::filesystem::path(input).extension().string() : extension_of(*held);
  return named && named != ImageFormat::heif ? std::filesystem::path(input).extension().string() : ".png";
}

std::optional<ImageFormat> checked_format(const std::optional<std::string>& format) {
  if (!format) return std::nullopt;
  const std::optional<ImageFormat> known = format_named(*format);
  if (!known) throw py::value_error("format must be png, jpeg, ppm, pam, webp or tiff, not '" + *format + "'");
  return known;
}

// Every input with the output it writes, in the inputs' order. A request the tool refuses as a wrong
// command line (two inputs writing one name, '-') is a ValueError; a folder that is missing, or an
// output that would replace an input, an rsimage.Error.
std::vector<std::pair<std::string, std::string>> plan(const std::string& folder, const std::vector<std::string>& inputs,
                                                      const std::string& command,
                                                      const std::optional<std::string>& format_name,
                                                      const std::vector<std::string>& also_read) {
  if (command != "encode" && command != "blur" && command != "grade")
    throw py::value_error("a batch runs encode, blur or grade, not '" + command + "'");
  const std::optional<ImageFormat> format = checked_format(format_name);
  for (const std::string& input : inputs)
    if (input == "-") throw py::value_error("'-' (standard input) is no batch input");
  std::optional<std::string> refusal;
  std::vector<rsimage::BatchFile> files;
  {
    py::gil_scoped_release unlocked;
    try {
      files = rsimage::plan_batch(
          folder, inputs, [&](const std::string& input) { return output_extension(command, format, input); },
          also_read);
    } catch (const rsimage::BatchRequestError& error) {
      refusal = error.what();
    }
  }
  if (refusal) throw py::value_error(*refusal);
  std::vector<std::pair<std::string, std::string>> planned;
  planned.reserve(files.size());
  for (rsimage::BatchFile& file : files) planned.emplace_back(std::move(file.input), std::move(file.output));
  return planned;
}

const char* status_name(rsimage::BatchStatus status) {
  switch (status) {
    case rsimage::BatchStatus::written: return "written";
    case rsimage::BatchStatus::failed: return "failed";
    case rsimage::BatchStatus::not_started: return "not started";
  }
  return "not started";
}

const char* kind_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "PNG";
    case ImageFormat::jpeg: return "JPEG";
    case ImageFormat::ppm: return "PPM";
    case ImageFormat::pam: return "PAM";
    case ImageFormat::webp: return "WebP";
    case ImageFormat::tiff: return "TIFF";
    case ImageFormat::heif: return "HEIC or AVIF";
  }
  return "PNG";
}

std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

bool names_cube_text(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".cube";
}

// A picture whose size `fits` checks from its header before it is decoded.
rsimage::Image read_picture(const std::string& path, const rsimage::ReadOptions& reading,
                            const std::function<void(uint32_t, uint32_t)>& fits) {
  const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(path, reading);
  fits(rows->width(), rows->height());
  rsimage::Image picture = rsimage::Image::uninitialised(rows->width(), rows->height());  // every row is read into it
  for (uint32_t y = 0; y < picture.height; ++y) rows->read_row(picture.row(y));
  return picture;
}

// What a grade batch reads from its CUBE, once for all its files: the tiled cube for the libraries'
// grade, or for a smooth grade the table at its own size. Read and checked as the tool's grade reads it.
struct BatchCube {
  rsimage::Image cube;
  rsimage::ColourTable table;
};

BatchCube read_batch_cube(const std::string& path, bool hald, bool smooth, uint64_t max_pixels,
                          const std::string& limit_name) {
  py::gil_scoped_release unlocked;
  rsimage::ReadOptions reading;
  reading.max_pixels = max_pixels;
  reading.limit_name = limit_name;
  const std::string name = rsimage::printable(path);
  const bool text = names_cube_text(path);
  BatchCube read;
  if (hald) {
    if (text) throw py::value_error(name + ": hald takes a Hald table picture, not a .cube file; leave hald out");
    const rsimage::Image picture = read_picture(path, reading, [&](uint32_t width, uint32_t height) {
      if (rsimage::hald_level(width, height) == 0)
        throw rsimage::Error(name + ": a Hald table picture is " + size_text(width, height) +
                             " pixels; it must be one of " + rsimage::hald_sizes());
    });
    if (smooth)
      read.table = rsimage::hald_table(picture, name);
    else
      read.cube = rsimage::hald_to_cube(picture, name);
    return read;
  }
  if (text) {
    if (smooth)
      read.table = rsimage::read_colour_table(path);
    else
      read.cube = rsimage::read_cube_file(path);
    return read;
  }
  read.cube = read_picture(path, reading, [&](uint32_t width, uint32_t height) {
    if (width != rsimage::kCubeSide || height != rsimage::kCubeSide)
      throw rsimage::Error(name + ": a cube picture must be 512 x 512 pixels, not " + size_text(width, height));
  });
  // Taken as tiled, a Hald table picture gives a wrong picture without a word: refused instead.
  if (rsimage::looks_like_hald(read.cube))
    throw rsimage::Error(name + ": this looks like a Hald table (entries row after row), not a tiled cube; add "
                         "hald to grade through it as one");
  if (smooth) read.table = rsimage::tiled_cube_table(std::exchange(read.cube, rsimage::Image()));
  return read;
}

// What a batch does to every file, as the tool's options say.
struct Settings {
  std::string command;
  uint32_t radius = 0;
  bool premultiplied = false;
  const BatchCube* cube = nullptr;
  int intensity = 255;
  bool nearest = false;
  std::optional<rsimage::Interpolation> interpolation;
  bool to_srgb = false, auto_orient = false, strip = false;
  bool png_level = false;  // given: then only a PNG output may be written
  rsimage::ReadOptions reading;
  rsimage::WriteOptions writing;  // format (when given), the JPEG and PNG options
};

// An encode streams its rows into the encoder, as the tool's does: read whole only when they must be
// turned upright.
uint64_t encode_file(rs::Context& context, const Settings& settings, const rsimage::BatchFile& file) {
  const std::string name = rsimage::printable(file.input);
  std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(file.input, settings.reading);
  rsimage::Metadata metadata = rows->metadata();
  if (settings.to_srgb) rows = rsimage::srgb_rows(std::move(rows), metadata, name);
  rsimage::Image upright;
  if (settings.auto_orient && rsimage::exif_orientation(metadata.exif) != 1) {
    upright = rsimage::Image::uninitialised(rows->width(), rows->height());  // every row is read into it
    for (uint32_t y = 0; y < upright.height; ++y) rows->read_row(upright.row(y));
    rsimage::apply_orientation(upright, metadata);
    rows = std::make_unique<rsimage::ImageRowSource>(upright);
  }
  if (rows->width() > rsimage::kMaxJpegSide || rows->height() > rsimage::kMaxJpegSide)
    throw rsimage::Error(name + ": " + size_text(rows->width(), rows->height()) +
                         " pixels is too large for JPEG (at most " + std::to_string(rsimage::kMaxJpegSide) +
                         " on a side, the most that common decoders read)");
  rsimage::OutputFile out(file.output);
  const rsimage::WriteOptions& writing = settings.writing;
  rsimage::EncodeOptions options;
  options.quality = writing.quality;
  options.optimize = writing.optimize;
  options.progressive = writing.progressive;
  options.stripe_rows = writing.stripe_rows;
  options.comment = writing.comment;
  options.restart_rows = writing.restart_rows;
  if (!settings.strip) options.metadata = std::move(metadata);
  rsimage::encode_jpeg(context, *rows, out, options);
  out.commit();
  return out.size();
}

// A blur or a grade: the image read whole with how it was stored (which a PNG output keeps), turned into
// sRGB and upright as asked, and written in the output's format.
uint64_t picture_file(rs::Context& context, const Settings& settings, const rsimage::BatchFile& file) {
  const std::string name = rsimage::printable(file.input);
  rsimage::ReadOptions reading = settings.reading;
  rsimage::StoredForm stored;
  reading.form = &stored;
  rsimage::Photo photo = rsimage::read_photo(file.input, reading);
  if (settings.to_srgb) rsimage::convert_to_srgb(context, photo.image, photo.metadata, name);
  if (settings.auto_orient) rsimage::apply_orientation(photo.image, photo.metadata);
  rsimage::WriteOptions writing = settings.writing;
  const rsimage::ImageFormat format = writing.format.value_or(rsimage::chosen_format(file.output, writing));
  writing.format = format;
  if (settings.png_level && format != rsimage::ImageFormat::png)
    throw rsimage::Error("--png-level applies to PNG output only, and " + rsimage::printable(file.output) +
                         " is written as " + kind_name(format) + " (name it .png or give --format png)");
  if (!settings.strip) writing.metadata = std::move(photo.metadata);
  if (format == rsimage::ImageFormat::png) writing.like = stored;
  writing.context = &context;
  rsimage::Image result;
  if (settings.command == "blur") {
    rsimage::BlurOptions options;
    options.radius = settings.radius;
    options.alpha = settings.premultiplied ? rsimage::AlphaMode::premultiplied : rsimage::AlphaMode::straight;
    result = rsimage::stack_blur(context, std::move(photo.image), options);  // blurred where it was read
  } else if (settings.interpolation) {
    rsimage::SmoothGradeOptions options;
    options.interpolation = *settings.interpolation;
    options.intensity = settings.intensity;
    result = rsimage::smooth_grade(context, photo.image, settings.cube->table, options);
    photo.image = rsimage::Image();
  } else {
    rsimage::GradeOptions options;
    options.intensity = settings.intensity;
    options.kernel = settings.nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
    result = rsimage::grade(context, std::move(photo.image), settings.cube->cube, options);  // graded where it was read
  }
  return rsimage::write_image(file.output, result, writing);
}

// The SHA-256 of the file just written, read back on the job thread that wrote it while the others work:
// hashlib releases the GIL as it hashes.
std::string digest_of(const std::string& path, const py::object& sha256) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) throw rsimage::Error(rsimage::printable(path) + ": cannot be read back to hash it");
  const py::gil_scoped_acquire locked;
  const py::memoryview view = py::memoryview::from_memory(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
  return py::cast<std::string>(sha256(view).attr("hexdigest")());
}

// Does the planned files on `context`, `jobs` at a time; returns (input, output, status, bytes, sha256,
// error) for each, in the plan's order.
py::list run(const std::vector<std::pair<std::string, std::string>>& planned, const std::string& command, int radius,
             std::optional<double> sigma, bool premultiplied, const BatchCube* cube, int intensity, bool nearest,
             const std::optional<std::string>& interpolation, const std::optional<std::string>& format, int quality,
             bool optimize, bool progressive, std::optional<int> png_level, uint32_t stripe,
             const std::optional<std::string>& comment,
             const std::optional<uint32_t>& restart, bool lossless, const std::optional<std::string>& tiff_compression,
             bool strip, bool auto_orient, bool to_srgb, uint64_t max_pixels,
             const std::string& limit_name, size_t jobs, const py::object& context) {
  if (command != "encode" && command != "blur" && command != "grade")
    throw py::value_error("a batch runs encode, blur or grade, not '" + command + "'");
  if (command == "grade" && cube == nullptr) throw py::value_error("grade needs a cube");
  if (radius < 0 || radius > 254) throw py::value_error("radius must be 0 to 254, not " + std::to_string(radius));
  if (sigma) radius = static_cast<int>(rsimage::blur_radius_for_sigma(*sigma));  // as the tool's --sigma
  if (jobs < 1) throw py::value_error("jobs must be 1 or more");
  Settings settings;
  settings.command = command;
  settings.radius = static_cast<uint32_t>(radius);
  settings.premultiplied = premultiplied;
  settings.cube = cube;
  settings.intensity = intensity;
  settings.nearest = nearest;
  if (interpolation) {
    if (*interpolation != "tetrahedral" && *interpolation != "trilinear")
      throw py::value_error("interpolation must be tetrahedral or trilinear, not '" + *interpolation + "'");
    settings.interpolation =
        *interpolation == "trilinear" ? rsimage::Interpolation::trilinear : rsimage::Interpolation::tetrahedral;
  }
  settings.to_srgb = to_srgb;
  settings.auto_orient = auto_orient;
  settings.strip = strip;
  settings.reading.max_pixels = max_pixels;
  settings.reading.limit_name = limit_name;
  settings.writing.format = checked_format(format);
  settings.writing.quality = quality;
  settings.writing.optimize = optimize;
  settings.writing.progressive = progressive;
  settings.png_level = png_level.has_value();
  if (png_level) settings.writing.png_compression = *png_level;
  settings.writing.stripe_rows = stripe;
  settings.writing.comment = comment;
  settings.writing.restart_rows = restart;
  settings.writing.webp_lossless = lossless;
  if (tiff_compression) {
    if (*tiff_compression != "deflate" && *tiff_compression != "lzw" && *tiff_compression != "none")
      throw py::value_error("tiff_compression must be deflate, lzw or none, not '" + *tiff_compression + "'");
    settings.writing.tiff_compression = *tiff_compression == "lzw"    ? rsimage::TiffCompression::lzw
                                        : *tiff_compression == "none" ? rsimage::TiffCompression::none
                                                                      : rsimage::TiffCompression::deflate;
  }
  rsimage::BatchOptions options;
  options.jobs = jobs;

  std::vector<rsimage::BatchFile> files;
  files.reserve(planned.size());
  for (const auto& [input, output] : planned) files.push_back({input, output});
  rs::Context& pool = context_of(context);
  const py::object sha256 = py::module_::import("hashlib").attr("sha256");
  std::mutex digests_lock;
  std::map<std::string, std::string> digests;  // output -> SHA-256 of what was written there
  rsimage::BatchOutcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = rsimage::run_batch(files, options, [&](const rsimage::BatchFile& file, size_t) {
      const uint64_t size = command == "encode" ? encode_file(pool, settings, file) : picture_file(pool, settings, file);
      std::string digest = digest_of(file.output, sha256);
      const std::lock_guard<std::mutex> held(digests_lock);
      digests[file.output] = std::move(digest);
      return size;
    });
  }
  py::list results;
  for (const rsimage::BatchResult& file : outcome.files) {
    const auto digest = digests.find(file.output);
    results.append(py::make_tuple(file.input, file.output, status_name(file.status), file.output_bytes,
                                  digest == digests.end() ? py::object(py::none()) : py::str(digest->second), file.error));
  }
  return results;
}

}  // namespace

void bind_batch(py::module_& module) {
  py::class_<BatchCube>(module, "_BatchCube")
      .def(py::init(&read_batch_cube), py::arg("path"), py::arg("hald"), py::arg("smooth"), py::arg("max_pixels"),
           py::arg("limit_name"));
  module.def("_plan_batch", &plan, py::arg("folder"), py::arg("inputs"), py::arg("command"),
             py::arg("format").none(true), py::arg("also_read"));
  module.def("_run_batch", &run, py::arg("files"), py::arg("command"), py::arg("radius"), py::arg("sigma").none(true),
             py::arg("premultiplied"),
             py::arg("cube").none(true), py::arg("intensity"), py::arg("nearest"), py::arg("interpolation").none(true),
             py::arg("format").none(true), py::arg("quality"), py::arg("optimize"), py::arg("progressive"),
             py::arg("png_level").none(true), py::arg("stripe"), py::arg("comment").none(true),
             py::arg("restart").none(true), py::arg("lossless"), py::arg("tiff_compression").none(true),
             py::arg("strip"), py::arg("auto_orient"), py::arg("to_srgb"), py::arg("max_pixels"),
             py::arg("limit_name"), py::arg("jobs"), py::arg("context").none(true));
}

}  // namespace rsimage_python
