// Implements commands.h: one run_ function for each command, on a Session that holds what they share
// (the context, the options, the reading limits and the file's progress plan).
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "output_file.h"
#include "output_format.h"
#include "batch.h"
#include "file_progress.h"
#include "input_format.h"
#include "report.h"
#include "rsimage/files/same_file_check.h"
#include "rsimage/rsimage.h"

namespace rsimage_tool {
namespace {

using rsimage::Image;

// A cube holds exact colours, so it is never written as a lossy JPEG, and a WebP of one is lossless.
constexpr std::initializer_list<OutputKind> kCubePictures{OutputKind::png, OutputKind::ppm, OutputKind::pam,
                                                          OutputKind::webp, OutputKind::tiff};

// What every command works with: the context (shared by the files of a batch), the options, and the
// progress of the file in hand, whose steps are taken in the order the command plans them.
struct Session {
  Session(rs::Context& context, const CommonOptions& common, FileProgress& progress)
      : context(context), common(common), progress(progress) {
    if (common.max_pixels > 0) {  // set for the commands that read images
      reading.max_pixels = common.max_pixels;
      reading.limit_name = common.max_pixels_from;
    }
  }

  // Reads an image to work on as the next step: turned upright with --auto-orient, and its metadata
  // (with the orientation then 1) kept in `metadata` unless --strip.
  // The stored form of the first image read (gray, a palette) is kept for a PNG output, and a 16-bit
  // input is said to come out with 8 bits a sample.
  Image read_photo(const std::string& path, rsimage::Metadata& metadata) {
    rsimage::ReadOptions options = reading;
    options.progress = progress.step();
    rsimage::StoredForm stored;
    options.form = &stored;
    rsimage::Photo photo = rsimage::read_photo(path, options);
    if (!read_any) form = stored;
    read_any = true;
    if (stored.bits > 8 && !common.quiet)
      report_warning(input_name(path) + ": its samples have " + std::to_string(stored.bits) +
                     " bits; they are read, and written, with 8");
    if (common.to_srgb) rsimage::convert_to_srgb(context, photo.image, photo.metadata, input_name(path));
    if (common.auto_orient) rsimage::apply_orientation(photo.image, photo.metadata);
    if (!common.strip) metadata = std::move(photo.metadata);
    return std::move(photo.image);
  }

  // Runs `work` with the progress callback of the next step.
  template <typename Work>
  auto with_progress(Work work) {
    return work(progress.step());
  }

  // Renames the output into place and, unless --quiet, says what was written.
  void finish(OutputFile& out, const std::string& what) {
    out.commit();
    written = out.size();
    if (!common.quiet) report_written(out.path(), what, out.size());
  }

  rs::Context& context;
  const CommonOptions& common;
  FileProgress& progress;
  rsimage::ReadOptions reading;  // for the commands that read images
  const GradeCube* shared_cube = nullptr;  // grade's cube, when a batch has read it for all its files
  uint64_t written = 0;  // the bytes of the output, once it is in place
  rsimage::StoredForm form;  // of the first image read_photo read
  bool read_any = false;
};

std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Standard input can be read only once.
void require_standard_input_once(std::initializer_list<std::pair<const char*, const std::string*>> inputs) {
  std::vector<const char*> from_standard_input;
  for (const auto& [name, path] : inputs)
    if (*path == "-") from_standard_input.push_back(name);
  if (from_standard_input.size() > 1)
    throw UsageError(std::string(from_standard_input[0]) + " and " + from_standard_input[1] +
                     " cannot both be read from standard input ('-')");
}

// `file` is the input or output that the message names.
void require_jpeg_size(uint32_t width, uint32_t height, const std::string& file) {
  const uint32_t limit = rsimage::kMaxJpegSide;
  if (width > limit || height > limit)
    throw Failure(file + ": " + size_text(width, height) + " pixels is too large for JPEG (at most " +
                  std::to_string(limit) + " on a side, the most that common decoders read)");
}

bool names_cube_text(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".cube";
}

// A cube in the tiled layout: a .cube text file, or a 512 x 512 picture, whose size is checked from its
// header before it is decoded.
Image read_tiled_cube(const Session& session, const std::string& path) {
  if (path != "-" && names_cube_text(path)) return rsimage::read_cube_file(path);
  const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(path, session.reading);
  if (rows->width() != rsimage::kCubeSide || rows->height() != rsimage::kCubeSide)
    throw Failure(input_name(path) + ": a cube picture must be 512 x 512 pixels, not " +
                  size_text(rows->width(), rows->height()));
  Image cube = Image::uninitialised(rsimage::kCubeSide, rsimage::kCubeSide);  // every row is read into it
  for (uint32_t y = 0; y < cube.height; ++y) rows->read_row(cube.row(y));
  return cube;
}

// A Hald table picture of any level; its size is checked from its header before it is decoded.
Image read_hald_picture(const Session& session, const std::string& path) {
  if (path != "-" && names_cube_text(path))
    throw UsageError(input_name(path) + ": --hald takes a Hald table picture, not a .cube file; leave --hald out");
  const std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(path, session.reading);
  if (rsimage::hald_level(rows->width(), rows->height()) == 0)
    throw Failure(input_name(path) + ": a Hald table picture is " + size_text(rows->width(), rows->height()) +
                  " pixels; it must be one of " + rsimage::hald_sizes());
  Image hald = Image::uninitialised(rows->width(), rows->height());  // every row is read into it
  for (uint32_t y = 0; y < hald.height; ++y) rows->read_row(hald.row(y));
  return hald;
}

// The encoder's settings from the JPEG options.
rsimage::EncodeOptions jpeg_settings(const JpegOutput& jpeg) {
  rsimage::EncodeOptions options;
  options.quality = jpeg.quality.value_or(options.quality);
  options.optimize = jpeg.optimize;
  options.progressive = jpeg.progressive;
  return options;
}

// " JPEG, quality 80, optimized" for the summary line.
std::string jpeg_summary(const rsimage::EncodeOptions& options) {
  return " JPEG, quality " + std::to_string(options.quality) + (options.optimize ? ", optimized" : "") +
         (options.progressive ? ", progressive" : "");
}

// An output option means nothing for another format: refused, so that a user who asked for a smaller or
// better file does not silently get a PNG as it always is.
void require_options_for_kind(OutputKind kind, const CommonOptions& common, const std::string& output) {
  const std::optional<MisplacedOption> misplaced = misplaced_option(kind, common);
  if (!misplaced) return;
  throw UsageError(std::string(misplaced->option) + " applies to " + misplaced->applies_to + " only, and " +
                   output_name(output) + " is written as " + kind_name(kind) + " (name it " +
                   (std::string_view(misplaced->applies_to).starts_with("JPEG") ? ".jpg" :
                    std::string_view(misplaced->applies_to).starts_with("WebP") ? ".webp" : ".tif") +
                   " or give --format)");
}

// The TIFF compression that --tiff-compression names (deflate when absent).
rsimage::TiffCompression tiff_compression(const CommonOptions& common) {
  const std::string word = common.tiff_compression.value_or("deflate");
  if (word == "lzw") return rsimage::TiffCompression::lzw;
  if (word == "none") return rsimage::TiffCompression::none;
  return rsimage::TiffCompression::deflate;
}

// --png-level means nothing for another format: refused, as the JPEG options are for a PNG.
void require_png_for_png_level(OutputKind kind, const CommonOptions& common, const std::string& output) {
  if (kind == OutputKind::png || !common.png_level) return;
  throw UsageError("--png-level applies to PNG output only, and " + output_name(output) + " is written as " +
                   kind_name(kind) + " (name it .png or give --format png)");
}

// Writes a picture as `kind` with `metadata` where the format holds it, the last step; a JPEG through
// the encoder with the JPEG options, a PNG at --png-level on the context's threads. `exact` (a cube's
// entries) makes a WebP lossless whatever the options.
void write_picture(Session& session, OutputFile& out, const Image& image, OutputKind kind,
                   const rsimage::Metadata& metadata = {}, bool exact = false) {
  std::string what = size_text(image.width, image.height);
  if (kind == OutputKind::png && !rsimage::png_holds_xmp(metadata.xmp))
    report_warning(output_name(out.path()) +
                   ": the XMP packet holds a NUL byte, which a PNG cannot carry whole; written without it");
  rsimage::WriteOptions options;
  options.format = image_format(kind);
  options.metadata = metadata;
  options.progress = session.progress.step();
  options.context = &session.context;
  if (kind == OutputKind::jpeg) {
    const rsimage::EncodeOptions jpeg = jpeg_settings(session.common.jpeg);
    options.quality = jpeg.quality;
    options.optimize = jpeg.optimize;
    options.progressive = jpeg.progressive;
    what += jpeg_summary(jpeg);
  } else if (kind == OutputKind::webp) {
    options.webp_lossless = exact || session.common.lossless;
    options.quality = session.common.jpeg.quality.value_or(options.quality);
    what += options.webp_lossless ? " WebP, lossless" : " WebP, quality " + std::to_string(options.quality);
  } else if (kind == OutputKind::tiff) {
    if (!metadata.exif.empty())
      report_warning(output_name(out.path()) +
                     ": a TIFF is written without the EXIF block (its orientation, ICC profile and XMP are kept)");
    options.tiff_compression = tiff_compression(session.common);
    what += std::string(" TIFF, ") + session.common.tiff_compression.value_or("deflate");
  } else {
    if (kind == OutputKind::png) {
      options.png_compression = session.common.png_level.value_or(options.png_compression);
      options.like = session.form;
    }
    what += std::string(" ") + kind_name(kind);
  }
  rsimage::write_image(out, image, options);
  session.finish(out, what);
}

// The kind of a picture output, its JPEG options checked against it.
OutputKind picture_kind(const Session& session, const std::string& output) {
  const OutputKind kind = output_kind(output, session.common.format, kPictures);
  require_options_for_kind(kind, session.common, output);
  require_png_for_png_level(kind, session.common, output);
  return kind;
}

// What writing a picture as `kind` costs, for the progress plan.
double write_cost(const Session& session, OutputKind kind) {
  if (kind == OutputKind::png) return step_cost::kWritePng;
  if (kind == OutputKind::webp) return session.common.lossless ? step_cost::kWriteWebpLossless : step_cost::kWriteWebp;
  if (kind == OutputKind::tiff) return step_cost::kWriteTiff;
  if (kind != OutputKind::jpeg) return step_cost::kWriteNetpbm;
  const JpegOutput& jpeg = session.common.jpeg;
  return step_cost::kWriteJpeg + (jpeg.progressive ? step_cost::kProgressive : jpeg.optimize ? step_cost::kOptimize : 0);
}

// What reading an input costs, from the format its first bytes say.
double read_cost(const std::string& path) { return step_cost::read(sniff_format(path)); }

// Refuses early, before the work, a result that the output format cannot hold.
void require_fits(OutputKind kind, const Image& image, const std::string& output) {
  if (kind == OutputKind::jpeg) require_jpeg_size(image.width, image.height, output_name(output));
  if (kind == OutputKind::webp && (image.width > rsimage::kMaxWebpSide || image.height > rsimage::kMaxWebpSide))
    throw Failure(output_name(output) + ": " + size_text(image.width, image.height) +
                  " pixels is too large for WebP (at most " + std::to_string(rsimage::kMaxWebpSide) + " on a side)");
}

void run_encode(Session& session, const EncodeRequest& request) {
  check_jpeg_output_name(request.output, session.common.format);
  rsimage::check_output_is_not_an_input(request.output, {request.input});
  std::unique_ptr<rsimage::RowSource> rows = rsimage::open_image_rows(request.input, session.reading);
  rsimage::Metadata metadata = rows->metadata();
  if (session.common.to_srgb) rows = rsimage::srgb_rows(std::move(rows), metadata, input_name(request.input));
  // An image to be turned is read whole first; one that is upright already streams as always.
  Image upright;
  if (session.common.auto_orient && rsimage::exif_orientation(metadata.exif) != 1) {
    upright = Image::uninitialised(rows->width(), rows->height());  // every row is read into it
    for (uint32_t y = 0; y < upright.height; ++y) rows->read_row(upright.row(y));
    rsimage::apply_orientation(upright, metadata);
    rows = std::make_unique<rsimage::ImageRowSource>(upright);
  }
  require_jpeg_size(rows->width(), rows->height(), input_name(request.input));

  OutputFile out(request.output);
  rsimage::EncodeOptions options = jpeg_settings(session.common.jpeg);
  if (!session.common.strip) options.metadata = std::move(metadata);
  options.stripe_rows = static_cast<uint32_t>(request.stripe);
  options.comment = request.comment;
  if (request.restart) options.restart_rows = static_cast<uint32_t>(*request.restart);
  session.progress.plan({1});  // rows are read, encoded and written as one stream
  session.with_progress([&](rsimage::Progress progress) {
    options.progress = std::move(progress);
    rsimage::encode_jpeg(session.context, *rows, out, options);
  });
  // A PNG from a pipe shows the chunks after its image data only within its look-ahead: an orientation
  // found there only once every row was read came too late to turn the image.
  if (session.common.auto_orient && upright.height == 0) {
    const int late = rsimage::exif_orientation(rows->metadata().exif);
    if (late != 1)
      report_warning(input_name(request.input) + ": the EXIF orientation (" + std::to_string(late) +
                     ") came after the first MiB of the stream, too late to turn the image: it was encoded as "
                     "stored, without its EXIF; read it from a file to have it turned");
  }
  session.finish(out, size_text(rows->width(), rows->height()) + jpeg_summary(options));
}

void run_blur(Session& session, const BlurRequest& request) {
  const OutputKind kind = picture_kind(session, request.output);
  rsimage::check_output_is_not_an_input(request.output, {request.input});
  session.progress.plan({read_cost(request.input), step_cost::kBlur, write_cost(session, kind)});
  rsimage::Metadata metadata;
  Image image = session.read_photo(request.input, metadata);
  require_fits(kind, image, request.output);

  OutputFile out(request.output);
  rsimage::BlurOptions options;
  options.radius = static_cast<uint32_t>(request.radius);
  options.alpha = request.premultiplied ? rsimage::AlphaMode::premultiplied : rsimage::AlphaMode::straight;
  const Image blurred = session.with_progress([&](rsimage::Progress progress) {
    options.progress = std::move(progress);
    return rsimage::stack_blur(session.context, std::move(image), options);  // blurred where it was read
  });
  write_picture(session, out, blurred, kind, metadata);
}

// Grade's cube from whichever form the request names: in the tiled layout for the libraries' grade, or
// with --interpolation as the table at its own size.
GradeCube grade_cube(const Session& session, const GradeRequest& request) {
  const bool smooth = !request.interpolation.empty();
  const bool picture = request.cube == "-" || !names_cube_text(request.cube);
  GradeCube read;
  if (request.hald) {
    const Image hald = read_hald_picture(session, request.cube);
    if (smooth)
      read.table = rsimage::hald_table(hald, input_name(request.cube));
    else
      read.cube = rsimage::hald_to_cube(hald, input_name(request.cube));
    return read;
  }
  if (smooth && !picture) {
    read.table = rsimage::read_colour_table(request.cube);
    return read;
  }
  read.cube = read_tiled_cube(session, request.cube);
  // Taken as tiled, a Hald table picture gives a wrong picture without a word: refused instead. (A .cube
  // file is read in its own order, never in a picture's layout.)
  if (picture && rsimage::looks_like_hald(read.cube))
    throw Failure(input_name(request.cube) +
                  ": this looks like a Hald table (entries row after row), not a tiled cube; add --hald to "
                  "grade through it as one");
  if (smooth) read.table = rsimage::tiled_cube_table(std::exchange(read.cube, Image()));
  return read;
}

void run_grade(Session& session, const GradeRequest& request) {
  require_standard_input_once({{"IN", &request.input}, {"CUBE", &request.cube}});
  const OutputKind kind = picture_kind(session, request.output);
  rsimage::check_output_is_not_an_input(request.output, {request.input, request.cube});
  session.progress.plan({read_cost(request.input), step_cost::kGrade, write_cost(session, kind)});
  rsimage::Metadata metadata;
  Image image = session.read_photo(request.input, metadata);
  GradeCube own_cube;
  const GradeCube& cube = session.shared_cube ? *session.shared_cube : (own_cube = grade_cube(session, request));
  require_fits(kind, image, request.output);

  OutputFile out(request.output);
  const Image graded = session.with_progress([&](rsimage::Progress progress) {
    if (!request.interpolation.empty()) {
      rsimage::SmoothGradeOptions options;
      options.interpolation = request.interpolation == "trilinear" ? rsimage::Interpolation::trilinear
                                                                   : rsimage::Interpolation::tetrahedral;
      options.intensity = request.intensity;
      options.progress = std::move(progress);
      return rsimage::smooth_grade(session.context, image, cube.table, options);
    }
    rsimage::GradeOptions options;
    options.intensity = request.intensity;
    options.kernel = request.nearest ? rsimage::GradeKernel::nearest : rsimage::GradeKernel::blend;
    options.progress = std::move(progress);
    return rsimage::grade(session.context, std::move(image), cube.cube, options);  // graded where it was read
  });
  write_picture(session, out, graded, kind, metadata);
}

void run_flatten(Session& session, const FlattenRequest& request) {
  const OutputKind kind =
      output_kind(request.output, session.common.format,
                  {OutputKind::png, OutputKind::ppm, OutputKind::pam, OutputKind::webp, OutputKind::tiff,
                   OutputKind::cube_text, OutputKind::raw_entries});
  require_png_for_png_level(kind, session.common, request.output);
  rsimage::check_output_is_not_an_input(request.output, {request.cube});
  const Image tiled = read_tiled_cube(session, request.cube);

  OutputFile out(request.output);
  const Image linear = rsimage::flatten(session.context, tiled);
  if (kind == OutputKind::cube_text) {
    rsimage::write_cube(out, linear);
    session.finish(out, "64-level .cube text");
  } else if (kind == OutputKind::raw_entries) {
    out.write(std::as_bytes(std::span(linear.pixels)));
    session.finish(out, "262144 raw RGBA entries");
  } else {
    write_picture(session, out, linear, kind, {}, true);
  }
}

void run_fade(Session& session, const FadeRequest& request) {
  require_standard_input_once({{"FIRST", &request.first}, {"SECOND", &request.second}});
  const OutputKind kind = picture_kind(session, request.output);
  rsimage::check_output_is_not_an_input(request.output, {request.first, request.second});
  session.progress.plan(
      {read_cost(request.first), read_cost(request.second), step_cost::kFade, write_cost(session, kind)});
  rsimage::Metadata metadata, unused;  // the first image's is kept
  Image first = session.read_photo(request.first, metadata);
  const Image second = session.read_photo(request.second, unused);
  if (first.width != second.width || first.height != second.height)
    throw Failure("cannot fade " + input_name(request.first) + " (" + size_text(first.width, first.height) +
                  ") into " + input_name(request.second) + " (" + size_text(second.width, second.height) +
                  "): the images must be the same size");
  require_fits(kind, first, request.output);

  OutputFile out(request.output);
  rsimage::FadeOptions options;
  options.alpha = request.alpha;
  const Image faded = session.with_progress([&](rsimage::Progress progress) {
    options.progress = std::move(progress);
    return rsimage::crossfade(session.context, std::move(first), second, options);  // over the first's pixels
  });
  write_picture(session, out, faded, kind, metadata);
}

// A cube picture in the tiled layout, or as a Hald table of level 8, which is the linear layout.
void write_cube_picture(Session& session, OutputFile& out, const Image& tiled, bool hald, OutputKind kind) {
  write_picture(session, out, hald ? rsimage::flatten(session.context, tiled) : tiled, kind, {}, true);
}

void run_cube_identity(Session& session, const CubeIdentityRequest& request) {
  const OutputKind kind = output_kind(request.output, session.common.format, kCubePictures);
  require_png_for_png_level(kind, session.common, request.output);
  OutputFile out(request.output);
  write_cube_picture(session, out, rsimage::identity_cube(), request.hald, kind);
}

void run_cube_import(Session& session, const CubeImportRequest& request) {
  const OutputKind kind = output_kind(request.output, session.common.format, kCubePictures);
  require_png_for_png_level(kind, session.common, request.output);
  rsimage::check_output_is_not_an_input(request.output, {request.input});
  const Image tiled = rsimage::read_cube_file(request.input);
  OutputFile out(request.output);
  write_cube_picture(session, out, tiled, request.hald, kind);
}

}  // namespace

const char* progress_label(const Request& request) {
  return std::visit(Dispatch{
                        [](const EncodeRequest&) { return "encoding"; },
                        [](const BlurRequest&) { return "blurring"; },
                        [](const GradeRequest&) { return "grading"; },
                        [](const FadeRequest&) { return "fading"; },
                        [](const auto&) { return "working"; },
                    },
                    request);
}

GradeCube read_grade_cube(rs::Context& context, const CommonOptions& common, const GradeRequest& request) {
  FileProgress unreported(nullptr, 0);
  return grade_cube(Session(context, common, unreported), request);
}

uint64_t run_one(rs::Context& context, const CommonOptions& common, const Request& request, FileProgress& progress,
                 const GradeCube* cube) {
  Session session(context, common, progress);
  session.shared_cube = cube;
  std::visit(Dispatch{
                 [&](const EncodeRequest& r) { run_encode(session, r); },
                 [&](const BlurRequest& r) { run_blur(session, r); },
                 [&](const GradeRequest& r) { run_grade(session, r); },
                 [&](const FlattenRequest& r) { run_flatten(session, r); },
                 [&](const FadeRequest& r) { run_fade(session, r); },
                 [&](const CubeIdentityRequest& r) { run_cube_identity(session, r); },
                 [&](const CubeImportRequest& r) { run_cube_import(session, r); },
             },
             request);
  return session.written;
}

int run(const Invocation& invocation) {
  if (invocation.common.output_dir) return run_batch(invocation);
  rs::Context context(invocation.common.threads);
  BatchProgress bar(progress_label(invocation.request), 1, ProgressBar::wanted(invocation.common.quiet));
  FileProgress progress(&bar, 0);
  run_one(context, invocation.common, invocation.request, progress);
  return 0;
}

}  // namespace rsimage_tool
