// Batches of image files for rsimage.dask: _plan_batch names every output as the tool's --output-dir
// does and refuses the batches it refuses, before any work; _run_batch does a list of planned files on
// one context through the host's batch_images, the GIL released meanwhile, and gives one small result
// per file (never pixels).
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "context.h"
#include "rsimage/batch.h"
#include "rsimage/rsimage.h"

namespace rsimage_python {

namespace {

using rsimage::ImageFormat;

// The format a regular file holds by its first bytes, by the signatures the readers recognise; nothing
// when it cannot be read or holds none of them.
std::optional<ImageFormat> held_format(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  unsigned char start[8] = {};
  const size_t got = std::fread(start, 1, sizeof start, in);
  std::fclose(in);
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got == 8 && std::memcmp(start, kPng, 8) == 0) return ImageFormat::png;
  if (got >= 3 && start[0] == 0xff && start[1] == 0xd8 && start[2] == 0xff) return ImageFormat::jpeg;
  const bool space = got >= 3 && (start[2] == ' ' || start[2] == '\n' || start[2] == '\t' || start[2] == '\r');
  if (space && start[0] == 'P') {
    if (start[1] == '6') return ImageFormat::ppm;
    if (start[1] == '7') return ImageFormat::pam;
  }
  return std::nullopt;
}

const char* extension_of(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return ".png";
    case ImageFormat::jpeg: return ".jpg";
    case ImageFormat::ppm: return ".ppm";
    case ImageFormat::pam: return ".pam";
  }
  return ".png";
}

std::optional<ImageFormat> format_named(const std::string& name) {
  if (name == "png") return ImageFormat::png;
  if (name == "jpeg" || name == "jpg") return ImageFormat::jpeg;
  if (name == "ppm") return ImageFormat::ppm;
  if (name == "pam") return ImageFormat::pam;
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
  const std::optional<ImageFormat> held = held_format(input);
  if (held) return named == held ? std::filesystem::path(input).extension().string() : extension_of(*held);
  return named ? std::filesystem::path(input).extension().string() : ".png";
}

std::optional<ImageFormat> checked_format(const std::optional<std::string>& format) {
  if (!format) return std::nullopt;
  const std::optional<ImageFormat> known = format_named(*format);
  if (!known) throw py::value_error("format must be png, jpeg, ppm or pam, not '" + *format + "'");
  return known;
}

// Every input with the output it writes, in the inputs' order. A request the tool refuses as a wrong
// command line (two inputs writing one name, JPEG options for an output that is not JPEG) is a
// ValueError; a folder that is missing, or an output that would replace an input, an rsimage.Error.
std::vector<std::pair<std::string, std::string>> plan(const std::string& folder, const std::vector<std::string>& inputs,
                                                      const std::string& command,
                                                      const std::optional<std::string>& format_name,
                                                      const std::optional<std::string>& jpeg_option,
                                                      const std::vector<std::string>& also_read) {
  if (command != "encode" && command != "blur" && command != "grade")
    throw py::value_error("a batch runs encode, blur or grade, not '" + command + "'");
  const std::optional<ImageFormat> format = checked_format(format_name);
  for (const std::string& input : inputs)
    if (input == "-") throw py::value_error("'-' (standard input) is no batch input");
  std::optional<std::string> refusal;
  const auto check = [&](const rsimage::BatchFile& file) {
    if (refusal || !jpeg_option || command == "encode") return;
    if (rsimage::format_from_extension(file.output) != ImageFormat::jpeg)
      refusal = *jpeg_option + " applies to JPEG output only, and " + rsimage::printable(file.output) +
                " would not be written as JPEG (give format jpeg)";
  };
  std::vector<rsimage::BatchFile> files;
  {
    py::gil_scoped_release unlocked;
    try {
      files = rsimage::plan_batch(
          folder, inputs, [&](const std::string& input) { return output_extension(command, format, input); },
          also_read, check);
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

// What one batch does to each file, besides reading and writing it.
struct Operation {
  std::string command;
  int radius = 0;
  bool premultiplied = false;
  const Cube* cube = nullptr;
  int intensity = 255;
  bool nearest = false;
};

// Does the planned files on `context`, `jobs` at a time; returns (input, output, status, bytes, error)
// for each, in the plan's order.
py::list run(const std::vector<std::pair<std::string, std::string>>& planned, const std::string& command, int radius,
             bool premultiplied, const Cube* cube, int intensity, bool nearest, const std::optional<std::string>& format,
             int quality, bool optimize, bool progressive, uint32_t stripe, const std::optional<std::string>& comment,
             const std::optional<uint32_t>& restart, bool strip, bool auto_orient, uint64_t max_pixels,
             const std::string& limit_name, size_t jobs, const py::object& context) {
  const Operation operation{command, radius, premultiplied, cube, intensity, nearest};
  if (command == "grade" && cube == nullptr) throw py::value_error("grade needs a cube");
  if (command != "encode" && command != "blur" && command != "grade")
    throw py::value_error("a batch runs encode, blur or grade, not '" + command + "'");
  if (radius < 0 || radius > 254) throw py::value_error("radius must be 0 to 254, not " + std::to_string(radius));
  if (jobs < 1) throw py::value_error("jobs must be 1 or more");

  rsimage::ReadOptions reading;
  reading.max_pixels = max_pixels;
  reading.limit_name = limit_name;
  reading.auto_orient = auto_orient;
  rsimage::WriteOptions writing;
  writing.format = checked_format(format);
  writing.strip = strip;
  writing.quality = quality;
  writing.optimize = optimize;
  writing.progressive = progressive;
  writing.stripe_rows = stripe;
  writing.comment = comment;
  writing.restart_rows = restart;
  if (command == "encode") writing.format = ImageFormat::jpeg;
  rsimage::BatchOptions options;
  options.jobs = jobs;

  std::vector<rsimage::BatchFile> files;
  files.reserve(planned.size());
  for (const auto& [input, output] : planned) files.push_back({input, output});
  rs::Context& pool = context_of(context);
  rsimage::BatchOutcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = rsimage::batch_images(
        pool, files,
        [&operation](rs::Context& on, rsimage::Photo& photo) -> rsimage::Image {
          if (operation.command == "blur") {
            rsimage::BlurOptions blur;
            blur.radius = static_cast<uint32_t>(operation.radius);
            blur.alpha = operation.premultiplied ? rsimage::AlphaMode::premultiplied : rsimage::AlphaMode::straight;
            return rsimage::stack_blur(on, std::move(photo.image), blur);  // blurred where it was read
          }
          if (operation.command == "grade") {
            rsimage::GradeOptions grade;
            grade.intensity = operation.intensity;
            grade.kernel = operation.nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
            return rsimage::grade(on, photo.image, *operation.cube->tiled, grade);
          }
          return std::move(photo.image);  // encode: the pixels as read
        },
        reading, writing, options);
  }
  py::list results;
  for (const rsimage::BatchResult& file : outcome.files)
    results.append(py::make_tuple(file.input, file.output, status_name(file.status), file.output_bytes, file.error));
  // A job thread that could not start leaves files not started, which the caller runs again.
  return results;
}

}  // namespace

void bind_batch(py::module_& module) {
  module.def("_plan_batch", &plan, py::arg("folder"), py::arg("inputs"), py::arg("command"), py::arg("format").none(true),
             py::arg("jpeg_option").none(true), py::arg("also_read"));
  module.def("_run_batch", &run, py::arg("files"), py::arg("command"), py::arg("radius"), py::arg("premultiplied"),
             py::arg("cube").none(true), py::arg("intensity"), py::arg("nearest"), py::arg("format").none(true),
             py::arg("quality"), py::arg("optimize"), py::arg("progressive"), py::arg("stripe"),
             py::arg("comment").none(true), py::arg("restart").none(true), py::arg("strip"), py::arg("auto_orient"),
             py::arg("max_pixels"), py::arg("limit_name"), py::arg("jobs"), py::arg("context").none(true));
}

}  // namespace rsimage_python
