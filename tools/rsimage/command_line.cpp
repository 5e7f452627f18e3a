#include "command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "failure.h"
#include "report.h"
#include "rsimage/image_io.h"

#ifndef RSIMAGE_VERSION
#error "RSIMAGE_VERSION must be defined by the build"
#endif

namespace rsimage_tool {
namespace {

constexpr int kMaxThreads = 1024;
constexpr int kMaxJobs = 64;  // files open at once in a batch
constexpr int kMaxStripe = 65536;       // above the tallest JPEG, so "one stripe" can always be asked for
constexpr size_t kMaxComment = 65533;   // a comment segment's length field counts itself too
// No image has more pixels than this: no reader takes a side above 2^24.
constexpr uint64_t kMostPixels = uint64_t{1} << 48;
constexpr const char* kMaxPixelsVariable = "RSIMAGE_MAX_PIXELS";

// The values that --format accepts, per kind of command (output_format.cpp says what each writes).
const std::vector<std::string> kPictureFormats{"png", "jpeg", "jpg", "ppm", "pam"};
const std::vector<std::string> kLosslessFormats{"png", "ppm", "pam"};
// The JPEG options of a command that writes other formats too.
const std::string kJpegOnly = "; for a JPEG output only (.jpg or --format jpeg)";
const std::vector<std::string> kFlattenFormats{"png", "ppm", "pam", "cube", "rgba"};

// A whole number from `low` to `high`, and when `step` is above 1 a multiple of it; the messages say
// which of the three a value misses.
CLI::Validator whole_number(int low, int high, int step = 1) {
  std::string description = std::to_string(low) + " to " + std::to_string(high);
  if (step > 1) description += ", a multiple of " + std::to_string(step);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
        if (text.empty() || stop != end || error == std::errc::invalid_argument)
          return "'" + text + "' is not a whole number";
        if (error == std::errc::result_out_of_range || value < low || value > high)
          return text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
        if (value % step != 0) return text + " is not a multiple of " + std::to_string(step);
        return {};
      },
      description);
}

// What is wrong with `text` as a pixel limit (--max-pixels, RSIMAGE_MAX_PIXELS), or nothing.
std::string pixel_limit_problem(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
  if (text.empty() || stop != end || error == std::errc::invalid_argument) return "'" + text + "' is not a whole number";
  if (error == std::errc::result_out_of_range || value < 1 || value > kMostPixels)
    return text + " is out of range (1 to " + std::to_string(kMostPixels) + ")";
  return {};
}

// A size in bytes with an optional binary multiple: 4096, 512K, 300M, 2G, 1T (and KiB, MB, ... alike).
std::optional<uint64_t> memory_size(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || stop == text.data() || error != std::errc()) return std::nullopt;
  std::string unit(stop, end);
  for (const char* ending : {"iB", "ib", "B", "b"})
    if (unit.size() > 1 && unit.ends_with(ending)) {
      unit.resize(unit.size() - std::string_view(ending).size());
      break;
    }
  int shift = 0;
  if (unit.size() == 1) {
    const std::string_view units = "KMGT", lower = "kmgt";
    const size_t at = std::min(units.find(unit[0]), lower.find(unit[0]));
    if (at == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(at + 1);
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

CLI::Validator at_most_bytes(size_t limit) {
  return CLI::Validator(
      [limit](std::string& value) -> std::string {
        if (value.size() <= limit) return {};
        return "the text is " + std::to_string(value.size()) + " bytes long, at most " + std::to_string(limit) +
               " fit";
      },
      "at most " + std::to_string(limit) + " bytes");
}

void add_common_options(CLI::App& command, CommonOptions& common) {
  command.add_option("--threads", common.threads, "Threads to work with (default: one per core)")
      ->type_name("N")
      ->check(whole_number(1, kMaxThreads));
  command.add_flag("-q,--quiet", common.quiet, "Print nothing but errors (no progress bar, no summary)");
}

// The pixel limit of a command that reads images.
void add_max_pixels(CLI::App& command, std::optional<uint64_t>& limit) {
  command
      .add_option("--max-pixels", limit,
                  "Refuse input images that claim more than N pixels (width x height), before reading them; "
                  "default: " + std::string(kMaxPixelsVariable) + " when set, else " +
                      std::to_string(rsimage::kDefaultMaxPixels) +
                      " (2^30, 32768 x 32768: 4 GiB of pixels, twice that for a source and its result)")
      ->type_name("N")
      ->check(CLI::Validator(pixel_limit_problem, "1 to " + std::to_string(kMostPixels)));
}

// A whole-number option, checked against its range.
template <typename Number>
CLI::Option* add_number(CLI::App& command, const char* name, Number& value, const char* help, const char* type,
                        int low, int high, int step = 1) {
  return command.add_option(name, value, help)->type_name(type)->check(whole_number(low, high, step));
}

// The JPEG options, the same on every command that can write a JPEG. `where` says when they apply.
void add_jpeg_options(CLI::App& command, JpegOutput& jpeg, const std::string& where) {
  add_number(command, "--quality", jpeg.quality, ("JPEG quality (default 80)" + where).c_str(), "N", 1, 100);
  command.add_flag("--optimize", jpeg.optimize,
                   "Fit the Huffman tables to the image: a smaller baseline file with the same pixels (the "
                   "finished stream is read back twice and its symbols coded again; it is held in memory up "
                   "to 16 MiB, beyond that in a temporary file in TMPDIR)" + where);
  command.add_flag("--progressive", jpeg.progressive,
                   "Write a progressive JPEG with the same pixels (the finished stream rewritten losslessly "
                   "through libjpeg-turbo, which holds every coefficient: about 6 bytes a pixel, 6 GiB at the "
                   "default pixel limit)" + where);
}

// What the commands that read an image and write one do with its metadata. `from` names the input whose
// metadata is kept, `turned` adds which inputs --auto-orient turns where it is not just that one.
void add_metadata_options(CLI::App& command, CommonOptions& common, const std::string& from,
                          const std::string& turned = "") {
  command.add_flag("--strip", common.strip,
                   "Write no metadata. Without it the EXIF (GPS included), XMP and ICC colour profile of " + from +
                       " go into a JPEG or PNG output (PPM and PAM hold none); a JPEG is otherwise the same bytes");
  command.add_flag("--auto-orient", common.auto_orient,
                   "Turn the pixels the way the EXIF orientation tag says (mirror or rotate; 1 to 8) and write "
                   "the tag as 1, so that viewers that ignore it show the picture upright too" + turned);
}

std::string example(std::initializer_list<const char*> lines) {
  std::string text = "\nExample" + std::string(lines.size() > 1 ? "s" : "") + ":\n";
  for (const char* line : lines) text += std::string("  ") + line + "\n";
  return text;
}

// Every command with its own request; the command that is given copies its request into `chosen`.
struct Commands {
  CommonOptions common;
  EncodeRequest encode;
  BlurRequest blur;
  GradeRequest grade;
  FlattenRequest flatten;
  FadeRequest fade;
  CubeIdentityRequest cube_identity;
  CubeImportRequest cube_import;
  std::optional<uint64_t> max_pixels;  // --max-pixels, of the commands that read images
  std::vector<std::string> more;       // the words after OUT, inputs of a batch
  std::optional<std::string> max_memory;  // --max-memory as given
  std::optional<Request> chosen;
};

// How a batch names the outputs of the commands that write any picture format.
const std::string kBatchNaming =
    "with the extension of --format, else of the input's own format (a.png, b.jpg, c.ppm stay PNG, JPEG, PPM)";

// -o/--output-dir and --jobs of a command that maps one image to one (encode, blur, grade). `loose` are
// the command's words after IN (OUT, and grade's CUBE before it), which a batch gives otherwise: there all
// its words are inputs (`fixed` says how the command's help puts them), so settle_batch() requires them.
void add_batch_options(CLI::App& command, Commands& c, std::initializer_list<const char*> loose,
                       const std::string& fixed, const std::string& naming = kBatchNaming) {
  for (const char* word : loose) command.get_option(word)->required(false);
  command.add_option("MORE", c.more, "With --output-dir, more images to read")->type_name("IMAGE");
  CLI::Option* directory =
      command
          .add_option("-o,--output-dir", c.common.output_dir,
                      "Batch: read every image named (" + fixed +
                          ") and write each into the existing folder DIR under its own name, " + naming +
                          ". Files are done side by side; each failure is reported on its own line, the others "
                          "are finished, and the exit status is 1 if any failed. '-' is no batch input; two "
                          "inputs that would write one name, or an output that would replace an input, are "
                          "refused before any work")
          ->type_name("DIR");
  add_number(command, "--jobs", c.common.jobs,
             "Files worked on at once in a batch (default: 4, or fewer when fewer are given, and fewer while "
             "--max-memory has no room for more); each holds its image and result in memory",
             "N", 1, kMaxJobs)
      ->needs(directory);
  command
      .add_option("--max-memory", c.max_memory,
                  "Memory a batch may hold at once, such as 2G or 512M (K, M, G, T: binary multiples). Each "
                  "file's need is estimated from its header's size, the command and the JPEG options "
                  "(--progressive about 6 bytes a pixel); a file starts only while it fits beside the files in "
                  "progress, and a file that would not fit even alone is refused with its estimate. Default: "
                  "half of this machine's memory (or of the container's limit)")
      ->type_name("SIZE")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return memory_size(text) ? std::string() : "'" + text + "' is not a size such as 2G, 512M or 1048576";
          },
          "bytes, or with K, M, G or T"))
      ->needs(directory);
}

// What every command ends with: the common options, the --format values it accepts (encode adds its
// own --format: it writes JPEG only), its examples, and the hand-over of its request when it is the one given.
template <typename CommandRequest>
void complete_command(CLI::App& command, Commands& c, const CommandRequest& request,
                      const std::vector<std::string>* formats, std::initializer_list<const char*> examples) {
  add_common_options(command, c.common);
  if (formats)
    command.add_option("--format", c.common.format, "Output format; default: from OUT's extension, png for '-'")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(*formats, CLI::ignore_case));
  command.footer(example(examples));
  command.callback([&c, &request] { c.chosen = request; });
}

void describe_encode(CLI::App& app, Commands& c) {
  CLI::App& command = *app.add_subcommand("encode", "Encode an image as a baseline JPEG (JFIF) file");
  command.add_option("IN", c.encode.input, "Image to encode (PNG, JPEG, PPM or PAM; '-' for standard input)")
      ->required();
  command
      .add_option("OUT", c.encode.output,
                  "File to write the JPEG to, by any name (out.jpg, out.bin, /dev/null; '-' for standard "
                  "output); only a name that says another picture format (.png, .ppm, .pam) needs --format jpeg")
      ->required();
  add_batch_options(command, c, {"OUT"}, "IN...", "ending in .jpg (photo.png gives DIR/photo.jpg)");
  command.add_option("--format", c.common.format, "Output format: jpeg (the default and the only one)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::vector<std::string>{"jpeg", "jpg"}, CLI::ignore_case));
  add_jpeg_options(command, c.common.jpeg, "");
  add_number(command, "--stripe", c.encode.stripe,
             "Rows encoded at a time, a multiple of 8 (default 64); the file is the same for any stripe height", "ROWS", 8,
             kMaxStripe, 8);
  command.add_option("--comment", c.encode.comment, "Text of the comment segment (default: the encoder's own)")
      ->type_name("TEXT")
      ->check(at_most_bytes(kMaxComment));
  command
      .add_option("--restart", c.encode.restart,
                  "Encode bands of ROWS rows (a multiple of 8; without ROWS or 0: bands of the encoder's "
                  "choosing) side by side on all threads, joined with restart markers. Decodes to the same "
                  "pixels; without it the file is the encoder's single scan")
      ->type_name("[ROWS]")
      ->expected(0, 1)
      ->default_str("0")
      ->check(whole_number(0, kMaxStripe, 8));
  add_metadata_options(command, c.common, "IN");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.encode, nullptr,
                   {"rsimage encode photo.png photo.jpg --quality 90",
                    "rsimage encode portrait.jpg upright.jpg --auto-orient",
                    "rsimage encode photo.jpg bare.jpg --strip",
                    "rsimage encode photo.png small.jpg --optimize",
                    "rsimage encode photo.png web.jpg --progressive",
                    "rsimage encode photo.png /dev/null --format jpeg",
                    "rsimage encode - - --comment 'made with rsimage' < photo.ppm > photo.jpg",
                    "rsimage encode huge.png huge.jpg --restart",
                    "rsimage encode -o web/ --jobs 8 *.png"});
}

void describe_blur(CLI::App& app, Commands& c) {
  CLI::App& command = *app.add_subcommand("blur", "Blur an image with a stack blur of the given radius");
  command.add_option("IN", c.blur.input, "Image to blur ('-' for standard input)")->required();
  command.add_option("OUT", c.blur.output, "Image to write ('-' for standard output)")->required();
  add_batch_options(command, c, {"OUT"}, "IN...");
  add_number(command, "--radius", c.blur.radius, "Blur radius in pixels. Radius R comes close to a Gaussian blur of sigma sqrt(R(R+2)/6) "
             "(R 12: sigma 5.3, R 30: sigma 12.6), as in -blur 0xSIGMA of other tools", "R", 0, 254)->required();
  command.add_flag("--premultiplied", c.blur.premultiplied,
                   "The pixels already hold premultiplied alpha: blur them as they are");
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_metadata_options(command, c.common, "IN");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.blur, &kPictureFormats, {"rsimage blur photo.png soft.png --radius 12",
                    "rsimage blur photo.jpg soft.jpg --radius 12 --quality 92 --optimize",
                    "rsimage blur --radius 5 -o soft/ a.png b.jpg c.png"});
}

void describe_grade(CLI::App& app, Commands& c) {
  CLI::App& command = *app.add_subcommand("grade", "Recolour an image through a colour cube");
  command.add_option("IN", c.grade.input, "Image to grade ('-' for standard input)")->required();
  command
      .add_option("CUBE", c.grade.cube,
                  "Colour cube: a 512 x 512 tiled picture ('-' for standard input), a .cube file, or with "
                  "--hald a Hald table picture")
      ->required();
  command.add_option("OUT", c.grade.output, "Image to write ('-' for standard output)")->required();
  add_batch_options(command, c, {"CUBE", "OUT"}, "CUBE first, then IN...");
  add_number(command, "--intensity", c.grade.intensity, "How much of the graded colour to take (default 255: all)",
             "A", 0, 255);
  command.add_flag("--nearest", c.grade.nearest,
                   "Take the nearest cube entry instead of blending the two blue slices around the colour");
  command.add_flag("--hald", c.grade.hald,
                   "CUBE is a Hald table picture (red fastest, row after row) of any level L from 2 to 16: "
                   "L^3 x L^3 pixels for L^2 levels per axis, such as 64 x 64 (16 levels), 512 x 512 (64) or "
                   "4096 x 4096 (256); resampled to 64 levels as a .cube file is. Without it a 512 x 512 "
                   "picture that is recognisably a Hald table is refused");
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_metadata_options(command, c.common, "IN (not CUBE)");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.grade, &kPictureFormats,
                   {"rsimage grade photo.png warm.cube graded.png --intensity 192",
                    "rsimage grade photo.png cube.png graded.jpg --nearest --quality 90 --progressive",
                    "rsimage grade photo.png look-hald.png graded.png --hald",
                    "rsimage grade -o graded/ warm.cube a.png b.png c.jpg"});
}

void describe_flatten(CLI::App& app, Commands& c) {
  CLI::App& command =
      *app.add_subcommand("flatten", "Rearrange a colour cube from the tiled picture into the linear layout");
  command
      .add_option("CUBE", c.flatten.cube,
                  "Colour cube: a 512 x 512 tiled picture ('-' for standard input), or a .cube file")
      ->required();
  command
      .add_option("OUT", c.flatten.output,
                  "Where to write it: .png, .ppm or .pam (a 512 x 512 picture, entries row after row: a Hald "
                  "table of level 8, which 'grade --hald' and other tools take), .cube "
                  "(the text format) or .rgba (the 262144 entries as raw R, G, B, A bytes)")
      ->required();
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.flatten, &kFlattenFormats,
                   {"rsimage flatten cube.png linear.png", "rsimage flatten cube.png grade.cube",
                    "rsimage flatten cube.png entries.rgba"});
}

void describe_fade(CLI::App& app, Commands& c) {
  CLI::App& command = *app.add_subcommand("fade", "Cross-fade from one image to another of the same size");
  command.add_option("FIRST", c.fade.first, "Image to fade from ('-' for standard input)")->required();
  command.add_option("SECOND", c.fade.second, "Image to fade to; the result keeps its alpha")->required();
  command.add_option("OUT", c.fade.output, "Image to write ('-' for standard output)")->required();
  add_number(command, "--alpha", c.fade.alpha, "Weight of SECOND: 0 keeps FIRST, 255 gives SECOND (default 128)",
             "A", 0, 255);
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_metadata_options(command, c.common, "FIRST", " (each image by its own tag)");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.fade, &kPictureFormats, {"rsimage fade day.png night.png dusk.png --alpha 96"});
}

void describe_cube(CLI::App& app, Commands& c) {
  CLI::App& cube = *app.add_subcommand("cube", "Make colour cubes as 512 x 512 tiled pictures or Hald tables");
  cube.require_subcommand(1);
  cube.footer(example({"rsimage cube identity identity.png", "rsimage cube import grade.cube grade.png"}));

  static constexpr const char* kHaldOutput =
      "Write a Hald table of level 8 (512 x 512, 64 levels, red fastest, row after row) instead of the tiled "
      "picture";
  CLI::App& identity = *cube.add_subcommand(
      "identity",
      "Write the identity cube: every entry holds its own colour. Grading through it moves a pixel by up to 3 "
      "per channel, because red and green are looked up at 64 levels (blue is blended between its two slices "
      "unless --nearest)");
  identity
      .add_option("OUT", c.cube_identity.output, "Picture to write (.png, .ppm or .pam; '-' for standard output)")
      ->required();
  identity.add_flag("--hald", c.cube_identity.hald, kHaldOutput);
  complete_command(identity, c, c.cube_identity, &kLosslessFormats,
                   {"rsimage cube identity identity.png", "rsimage cube identity --hald hald-identity.png"});

  CLI::App& import = *cube.add_subcommand("import", "Turn a .cube 3D LUT file into a tiled cube picture");
  import.add_option("IN", c.cube_import.input, ".cube file to read ('-' for standard input)")->required();
  import.add_option("OUT", c.cube_import.output, "Picture to write (.png, .ppm or .pam; '-' for standard output)")
      ->required();
  import.add_flag("--hald", c.cube_import.hald, kHaldOutput);
  complete_command(import, c, c.cube_import, &kLosslessFormats,
                   {"rsimage cube import grade.cube grade.png", "rsimage cube import --hald grade.cube grade-hald.png"});
}

// The command whose arguments were given: the deepest subcommand that was parsed.
const CLI::App* given_command(const CLI::App& app) {
  const CLI::App* at = &app;
  for (;;) {
    const std::vector<const CLI::App*> parsed = at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (parsed.empty()) return at;
    at = parsed.front();
  }
}

std::string help_hint(const CLI::App& app) {
  std::string words;
  for (const CLI::App* at = given_command(app); at != nullptr; at = at->get_parent())
    words = at->get_name() + (words.empty() ? "" : " ") + words;
  return "see '" + words + " --help'";
}

// A long option written with one dash ("-quality 90") reads to the parser as -q and a stray "-uality":
// find such a word among the arguments and name the option it was meant to be, from the command given or
// else any command. Nothing when no argument looks like one.
std::optional<std::string> single_dash_option(const CLI::App& app, int argc, char** argv) {
  const auto has_long_name = [](const CLI::App& command, const std::string& name) {
    for (const CLI::Option* option : command.get_options())
      for (const std::string& known : option->get_lnames())
        if (known == name) return true;
    return false;
  };
  const auto any_command_has = [&](const auto& self, const CLI::App& command, const std::string& name) -> bool {
    if (has_long_name(command, name)) return true;
    for (const CLI::App* sub : command.get_subcommands({}))
      if (self(self, *sub, name)) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') continue;
    const std::string name = word.substr(1, word.find('=') - 1);
    if (any_command_has(any_command_has, app, name))
      return "unknown option '-" + name + "'; did you mean --" + name + "? (long options take two dashes); " +
             help_hint(app);
  }
  return std::nullopt;
}

// The one-line message for a command line the parser refused.
std::string parse_failure(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  // Whatever the parser made of a one-dash long option, that option is the mistake to report.
  if (const std::optional<std::string> message = single_dash_option(app, argc, argv)) return *message;
  // An option the command does not know is the first mistake, though the parser may notice something
  // else first ("blur -r 3 IN OUT" would say that --radius is required).
  for (const CLI::App* at = given_command(app); at != nullptr; at = at->get_parent())
    for (const std::string& word : at->remaining())
      if (word.size() > 1 && word[0] == '-') return "unknown option '" + word + "'; " + help_hint(app);
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    const CLI::App& at = *given_command(app);
    // A word where a command belongs reads better as an unknown command than as a missing one.
    if (at.get_subcommands({}).size() > 0 && !at.remaining().empty())
      return "unknown command '" + at.remaining().front() + "'; " + help_hint(app);
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // Every option here takes one value, so a mismatch is a value left out ("--radius" at the end).
    const std::string what = error.what();
    return what.substr(0, what.find(':')) + " needs a value; " + help_hint(app);
  }
  return std::string(error.what()) + "; " + help_hint(app);
}

// Sorts the positional words of a command that takes a batch: with --output-dir they are all inputs (for
// grade the cube first), without it OUT is required and nothing may follow it. The problem, if any.
std::optional<std::string> settle_batch(Commands& c) {
  // The words in order, IN first, each with its name in the single-file form.
  std::vector<std::pair<const char*, std::string*>> named;
  if (auto* r = std::get_if<EncodeRequest>(&*c.chosen)) named = {{"IN", &r->input}, {"OUT", &r->output}};
  if (auto* r = std::get_if<BlurRequest>(&*c.chosen)) named = {{"IN", &r->input}, {"OUT", &r->output}};
  auto* grade = std::get_if<GradeRequest>(&*c.chosen);
  if (grade) named = {{"IN", &grade->input}, {"CUBE", &grade->cube}, {"OUT", &grade->output}};
  if (named.empty()) return std::nullopt;
  if (!c.common.output_dir) {
    for (const auto& [name, word] : named)
      if (word->empty()) return std::string(name) + " is required";
    if (!c.more.empty()) return "unexpected argument '" + c.more.front() + "' (several inputs need --output-dir DIR)";
    return std::nullopt;
  }
  std::vector<std::string> words;
  for (const auto& [name, word] : named)
    if (!word->empty()) words.push_back(*word);
  words.insert(words.end(), c.more.begin(), c.more.end());
  // Every file of a batch is read on its own, and standard input can be read only once.
  for (const std::string& word : words)
    if (word == "-") return "standard input ('-') is no input of a batch (--output-dir): name the files";
  if (grade) {
    grade->cube = words.front();
    words.erase(words.begin());
    if (words.empty()) return "a batch of grade needs CUBE and then at least one IN";
  }
  c.common.inputs = std::move(words);
  return std::nullopt;
}

}  // namespace

ParseOutcome parse_command_line(int argc, char** argv) {
  Commands c;
  CLI::App app("Fast, exact image operations: JPEG encoding, stack blur, colour cubes, cross-fades.", "rsimage");
  app.set_version_flag("--version", std::string("rsimage ") + RSIMAGE_VERSION);
  app.require_subcommand(1);
  app.footer(
      "\nImages are read from PNG, JPEG, PPM (P6) or PAM files, recognised by their contents; the output format"
      "\nfollows OUT's extension (.png, .jpg, .jpeg, .ppm, .pam) or --format. '-' reads standard input or writes"
      "\nstandard output (PNG unless --format says otherwise). The EXIF, XMP and ICC profile of the input go into"
      "\na JPEG or PNG output unless --strip is given; --auto-orient turns the pixels upright by the EXIF tag."
      "\nencode, blur and grade take many images at once with -o DIR (--output-dir)."
      "\nExit status: 0 done, 1 the work failed, 2 the command line is wrong."
      "\nRun 'rsimage COMMAND --help' for the options of a command." +
      example({"rsimage encode photo.png photo.jpg --quality 90", "rsimage blur --radius 5 -o soft/ *.jpg"}));
  describe_encode(app, c);
  describe_blur(app, c);
  describe_grade(app, c);
  describe_flatten(app, c);
  describe_fade(app, c);
  describe_cube(app, c);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::ParseError& e) {
    report_error(parse_failure(app, e, argc, argv));
    return kExitUsage;
  }

  if (!c.chosen) throw std::logic_error("rsimage: the command line chose no command");
  if (const std::optional<std::string> problem = settle_batch(c)) {
    report_error(*problem + "; " + help_hint(app));
    return kExitUsage;
  }
  if (c.max_memory) c.common.max_memory = memory_size(*c.max_memory);
  if (given_command(app)->get_option_no_throw("--max-pixels")) {
    const char* variable = std::getenv(kMaxPixelsVariable);
    if (c.max_pixels) {
      c.common.max_pixels = *c.max_pixels;
      c.common.max_pixels_from = "--max-pixels";
    } else if (variable && *variable) {
      if (const std::string problem = pixel_limit_problem(variable); !problem.empty()) {
        report_error(std::string(kMaxPixelsVariable) + ": " + problem + "; " + help_hint(app));
        return kExitUsage;
      }
      c.common.max_pixels = std::strtoull(variable, nullptr, 10);
      c.common.max_pixels_from = kMaxPixelsVariable;
    } else {
      c.common.max_pixels = rsimage::kDefaultMaxPixels;
      c.common.max_pixels_from = "--max-pixels";
    }
  }
  return Invocation{c.common, *c.chosen};
}

}  // namespace rsimage_tool
