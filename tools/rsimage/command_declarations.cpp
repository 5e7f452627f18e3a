// Implements command_declarations.h: the limits each option is checked against, the validators whose
// messages say which limit a value misses, the option groups that several commands share, and one
// describe_ function for each command.
#include "command_declarations.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rsimage/files/image_io.h"
#include "rsimage/files/png_write.h"

#ifndef RSIMAGE_VERSION
#error "RSIMAGE_VERSION must be defined by the build"
#endif

namespace rsimage_tool {
namespace {

constexpr int kMaxThreads = 1024;
constexpr int kMaxJobs = 64;  // files open at once in a batch
// The bound is itself a multiple of 8, as --stripe and --restart demand of their values; with
// 65535 the highest accepted height would be 65528.
constexpr int kMaxStripe = 65536;       // above the tallest JPEG, so "one stripe" can always be asked for
// The field has two bytes and so says at most 65535, of which 2 are its own.
constexpr size_t kMaxComment = 65533;   // a comment segment's length field counts itself too
// No image has more pixels than this: no reader takes a side above 2^24.
constexpr uint64_t kMostPixels = uint64_t{1} << 48;
// Blur sigmas up to that of radius 254 (104.10), and a little beyond, round to a radius.
constexpr double kMostSigma = 104.3;

// The values that --format accepts, per kind of command (output_format.cpp says what each writes).
const std::vector<std::string> kPictureFormats{"png", "jpeg", "jpg", "ppm", "pam", "webp", "tiff", "tif"};
// For the commands whose output is a colour cube: JPEG is absent because its loss would change the
// entries.
const std::vector<std::string> kLosslessFormats{"png", "ppm", "pam", "webp", "tiff", "tif"};
// The JPEG options of a command that writes other formats too.
const std::string kJpegOnly = "; for a JPEG output only (.jpg or --format jpeg)";
// --png-level on a command that writes other formats too.
const std::string kPngOnly = "; for a PNG output only";
// The lossless pictures, and the two forms of a cube that are no picture.
const std::vector<std::string> kFlattenFormats{"png", "ppm", "pam", "webp", "tiff", "tif", "cube", "rgba"};

}  // namespace

// Follows the convention of a CLI11 check: the problem as text, or an empty string when the value
// is fine. It stands outside the unnamed namespace, so other files can call it as well as
// --max-pixels.
std::string pixel_limit_problem(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading '+', so it is stepped over: "+5" reads as 5. A '-' is no part of
  // an unsigned number and makes the text invalid.
  const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
  // Stopping short of the end refuses "12x". A number too big for 64 bits is still read to its
  // last digit, so it passes this line and gets the message about the range below.
  if (text.empty() || stop != end || error == std::errc::invalid_argument) return "'" + text + "' is not a whole number";
  if (error == std::errc::result_out_of_range || value < 1 || value > kMostPixels)
    return text + " is out of range (1 to " + std::to_string(kMostPixels) + ")";
  return {};
}

// Reads a size such as "512M" or "2GiB" into bytes; nothing comes back for text that is no size,
// for zero, and for a size beyond 64 bits. "2G" is read as 2 and the unit "G", which shifts by 30
// bits to 2147483648.
std::optional<uint64_t> memory_size(const std::string& text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Digits are required at the start, and a number that overflows before its unit is applied is
  // refused too.
  if (text.empty() || stop == text.data() || error != std::errc()) return std::nullopt;
  std::string unit(stop, end);
  // The longer endings are tried first: taking just the "B" off "GiB" would leave "Gi", which is
  // no unit. The size test keeps a lone "B" from being taken off.
  for (const char* ending : {"iB", "ib", "B", "b"})
    if (unit.size() > 1 && unit.ends_with(ending)) {
      unit.resize(unit.size() - std::string_view(ending).size());
      break;
    }
  int shift = 0;
  if (unit.size() == 1) {
    const std::string_view units = "KMGT", lower = "kmgt";
    // find gives npos, the largest size_t, for a letter that is absent, so the smaller result is
    // the one that was found, in either case. For 'M' that is 1, which gives a shift of 20.
    const size_t at = std::min(units.find(unit[0]), lower.find(unit[0]));
    if (at == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(at + 1);
  } else if (!unit.empty()) {
    // More than one letter is left, as in "1.5G", where the number ends at the point and ".5G"
    // remains: fractions are not taken.
    return std::nullopt;
  }
  // Compares before shifting, since the shift would drop the high bits silently. With T the shift
  // is 40 and the limit 16777215, so 16777216T is refused.
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

namespace {

// A whole number from `low` to `high`, and when `step` is above 1 a multiple of it; the messages say
// which of the three a value misses.
CLI::Validator whole_number(int low, int high, int step = 1) {
  // The description is what the option's help shows as its range.
  std::string description = std::to_string(low) + " to " + std::to_string(high);
  if (step > 1) description += ", a multiple of " + std::to_string(step);
  // The limits are captured by value because the validator is stored with its option and runs at
  // parse time, long after this call has returned.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int value = 0;
        const char* end = text.data() + text.size();
        // As in pixel_limit_problem, a leading '+' is skipped; here the number is signed, so "-5"
        // is read as a number and fails for its range.
        const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
        if (text.empty() || stop != end || error == std::errc::invalid_argument)
          return "'" + text + "' is not a whole number";
        // Comes before the step, so --stripe 4 is told the range 8 to 65536 and --stripe 20 that
        // it is not a multiple of 8. A number too big for an int ends here as well.
        if (error == std::errc::result_out_of_range || value < low || value > high)
          return text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
        // Zero passes for any step, which is how --restart 0 is accepted beside multiples of 8.
        // With the default step of 1 this never refuses.
        if (value % step != 0) return text + " is not a multiple of " + std::to_string(step);
        return {};
      },
      description);
}

CLI::Validator at_most_bytes(size_t limit) {
  return CLI::Validator(
      [limit](std::string& value) -> std::string {
        // The size is in bytes, not characters: a letter that takes two bytes in UTF-8 counts
        // twice.
        if (value.size() <= limit) return {};
        return "the text is " + std::to_string(value.size()) + " bytes long, at most " + std::to_string(limit) +
               " fit";
      },
      "at most " + std::to_string(limit) + " bytes");
}

// The reordering in argument_order.cpp knows these option names by its own list. An option added
// here for every command is accepted before the command only when common_option_words() lists it
// too.
void add_common_options(CLI::App& command, CommonOptions& common) {
  command.add_option("--threads", common.threads, "Threads to work with (default: one per core)")
      ->type_name("N")
      ->check(whole_number(1, kMaxThreads));
  command.add_flag("-q,--quiet", common.quiet, "Print nothing but errors (no progress bar, no summary)");
}

// The pixel limit of a command that reads images.
void add_max_pixels(CLI::App& command, std::optional<uint64_t>& limit) {
  // The check is the function itself, so the refusals read the same wherever it is used. The limit
  // is an optional, which stays empty when the option is not given, so a default can still be
  // chosen later.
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
  // The option is returned so that a caller can tie it to others, as --jobs needs --output-dir and
  // --sigma excludes --radius. The value is bound by reference and written during parsing, so it
  // has to outlive this call.
  return command.add_option(name, value, help)->type_name(type)->check(whole_number(low, high, step));
}

// The JPEG options, the same on every command that can write a JPEG. `where` says when they apply.
void add_jpeg_options(CLI::App& command, JpegOutput& jpeg, const std::string& where) {
  // An empty `where` means that the command writes nothing but JPEG, as encode does, so the help
  // can leave out WebP and the conditions.
  const std::string quality = where.empty() ? "JPEG quality (default 80)"
                                            : "Quality of a JPEG or a lossy WebP output (default 80; 100 is "
                                              "still lossy: give --lossless for a WebP without loss)";
  add_number(command, "--quality", jpeg.quality, quality.c_str(), "N", 1, 100);
  command.add_flag("--optimize", jpeg.optimize,
                   "Fit the Huffman tables to the image: a smaller baseline file with the same pixels (the "
                   "finished stream is read back twice and its symbols coded again; it is held in memory up "
                   "to 16 MiB, beyond that in a temporary file in TMPDIR)" + where);
  command.add_flag("--progressive", jpeg.progressive,
                   "Write a progressive JPEG with the same pixels (the finished stream rewritten losslessly "
                   "through libjpeg-turbo, which holds every coefficient: about 6 bytes a pixel, 6 GiB at the "
                   "default pixel limit)" + where);
}

// --png-level, the same on every command that can write a PNG. `where` says when it applies.
void add_png_level(CLI::App& command, std::optional<int>& level, const std::string& where) {
  // The help is joined into a temporary string that lives until the end of this statement, long
  // enough for the option to take its own copy.
  add_number(command, "--png-level", level,
             ("zlib compression level of the PNG: 0 stores the rows uncompressed, 1 is fastest, 9 smallest "
              "(default " + std::to_string(rsimage::kDefaultPngCompression) + ", as common PNG writers)" + where)
                 .c_str(),
             "N", 0, 9);
}

// The options of the WebP and TIFF outputs of the commands that write any picture format.
void add_webp_tiff_options(CLI::App& command, CommonOptions& common) {
  // Looks up --quality on the same command, so add_jpeg_options() must have run first: get_option
  // throws for a name that is not declared. The two exclude each other because a lossless output
  // has no quality to set.
  command
      .add_flag("--lossless", common.lossless,
                "Write a lossless WebP: every pixel exactly as computed, the colour under transparent pixels "
                "too (without it a WebP is lossy, at --quality); for a WebP output only (.webp or --format webp)")
      ->excludes(command.get_option("--quality"));
  // No ignore_case here, unlike --format: "LZW" is refused.
  command
      .add_option("--tiff-compression", common.tiff_compression,
                  "Compression of a TIFF output: deflate (the default), lzw or none; deflate and lzw with the "
                  "horizontal predictor. Lossless all three")
      ->type_name("KIND")
      ->check(CLI::IsMember(std::vector<std::string>{"deflate", "lzw", "none"}));
}

// What the commands that read an image and write one do with its metadata. `from` names the input whose
// metadata is kept, `turned` adds which inputs --auto-orient turns where it is not just that one.
void add_metadata_options(CLI::App& command, CommonOptions& common, const std::string& from,
                          const std::string& turned = "") {
  // `from` is set into the middle of the sentence, so it must read as a noun there: "IN", "FIRST"
  // or "IN (not CUBE)".
  command.add_flag("--strip", common.strip,
                   "Write no metadata. Without it the EXIF (GPS included), XMP, ICC colour profile, IPTC, "
                   "comments, PNG texts and resolution (dots per inch) of " + from +
                       " go into a JPEG or PNG output, the EXIF, XMP and profile into a WebP, the XMP, profile and "
                       "orientation into a TIFF (PPM and PAM hold none); a JPEG is otherwise the same bytes");
  command.add_flag("--auto-orient", common.auto_orient,
                   "Turn the pixels the way the EXIF orientation tag says (mirror or rotate; 1 to 8) and write "
                   "the tag as 1, so that viewers that ignore it show the picture upright too" + turned);
  // Takes the same `turned` note as --auto-orient, since both change pixels and fade does so for
  // each of its two images.
  command.add_flag("--to-srgb", common.to_srgb,
                   "Turn the pixels from the colour space of the embedded ICC profile (Adobe RGB, Display P3, "
                   "...) into sRGB with Little CMS, and write an sRGB profile in its place; without a profile "
                   "the pixels are taken as sRGB already. Without the option the pixels and the profile are "
                   "kept as they are" + turned);
}

// Builds the end of a help text: the heading is "Example:" for one line and "Examples:" for
// several, with each line indented by two spaces.
std::string example(std::initializer_list<const char*> lines) {
  std::string text = "\nExample" + std::string(lines.size() > 1 ? "s" : "") + ":\n";
  for (const char* line : lines) text += std::string("  ") + line + "\n";
  return text;
}

// How a batch names the outputs of the commands that write any picture format.
const std::string kBatchNaming =
    "with the extension of --format, else of the input's own format (a.png, b.jpg, c.ppm stay PNG, JPEG, PPM; "
    "HEIC and AVIF, which are read only, give JPEG)";

// -o/--output-dir and --jobs of a command that maps one image to one (encode, blur, grade). `loose` are
// the command's words after IN (OUT, and grade's CUBE before it), which a batch gives otherwise: there all
// its words are inputs (`fixed` says how the command's help puts them), so settle_batch() requires them.
void add_batch_options(CLI::App& command, DeclaredCommands& c, std::initializer_list<const char*> loose,
                       const std::string& fixed, const std::string& naming = kBatchNaming) {
  // The words must have been declared on the command before this call, or get_option throws. IN is
  // left as it is, so the parser still insists on one image, while a missing OUT now passes the
  // parser and is reported by settle_batch().
  for (const char* word : loose) command.get_option(word)->required(false);
  // Declared after the named words, because positionals are filled in the order of declaration.
  // `blur -o d a.png b.png c.png` puts a.png into IN, b.png into OUT and c.png here, and
  // settle_batch() joins them again in that order.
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
  // Depends on `directory`, as --max-memory does below: without --output-dir the parser refuses
  // either one.
  add_number(command, "--jobs", c.common.jobs,
             "Files worked on at once in a batch (default: 4, or fewer when fewer are given, and fewer while "
             "--max-memory has no room for more); each holds its image and result in memory",
             "N", 1, kMaxJobs)
      ->needs(directory);
  // The option keeps the text as it was typed; the check only asks whether memory_size() can read
  // it.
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
            // One message stands for every refusal of memory_size(), so "0" and a size that
            // overflows are answered with it too.
            return memory_size(text) ? std::string() : "'" + text + "' is not a size such as 2G, 512M or 1048576";
          },
          "bytes, or with K, M, G or T"))
      ->needs(directory);
}

// What every command ends with: the common options, the --format values it accepts (encode adds its
// own --format: it writes JPEG only), its examples, and the hand-over of its request when it is the one given.
template <typename CommandRequest>
void complete_command(CLI::App& command, DeclaredCommands& c, const CommandRequest& request,
                      const std::vector<std::string>* formats, std::initializer_list<const char*> examples) {
  // These fields belong to the one DeclaredCommands that all commands share. That works because a
  // run has exactly one command, so just one set of options writes to them.
  add_common_options(command, c.common);
  // A null pointer leaves --format out: a command that has declared its own would otherwise add
  // the name twice, which CLI11 answers with an exception.
  if (formats)
    command.add_option("--format", c.common.format, "Output format; default: from OUT's extension, png for '-'")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(*formats, CLI::ignore_case));
  command.footer(example(examples));
  // Runs once the command's words are parsed, so the request copied here is filled in. Both
  // captures refer to the caller's objects, not to this function's parameters, and must still
  // exist at that time.
  command.callback([&c, &request] { c.chosen = request; });
}

// OUT is declared as required, as the single-file form has it, and add_batch_options() then lifts
// that; so the call has to follow both positionals. The other batch commands keep the same order.
void describe_encode(CLI::App& app, DeclaredCommands& c) {
  CLI::App& command = *app.add_subcommand("encode", "Encode an image as a baseline JPEG (JFIF) file");
  command.add_option("IN", c.encode.input,
                     "Image to encode (PNG, JPEG, PPM, PAM, WebP, TIFF, HEIC or AVIF; '-' for standard input)")
      ->required();
  command
      .add_option("OUT", c.encode.output,
                  "File to write the JPEG to, by any name (out.jpg, out.bin, /dev/null; '-' for standard "
                  "output); a name that says another picture format (.png, .ppm, .pam, .webp, .tif, .tiff, .heic, "
                  ".avif) is refused unless --format jpeg is given")
      ->required();
  // Gives its own naming because a batch of encode writes .jpg whatever the input was, as
  // output_extension() in batch.cpp decides, where the default text speaks of the input's format.
  add_batch_options(command, c, {"OUT"}, "IN...", "ending in .jpg (photo.png gives DIR/photo.jpg)");
  // Just the two spellings of JPEG, in any case. The option changes no format here, but it lets
  // OUT have a name that says another one.
  command.add_option("--format", c.common.format, "Output format: jpeg (the default and the only one)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::vector<std::string>{"jpeg", "jpg"}, CLI::ignore_case));
  add_jpeg_options(command, c.common.jpeg, "");
  // The lowest height is one step, 8, so 0 is out of range here, while --restart below takes 0 as
  // a value of its own.
  add_number(command, "--stripe", c.encode.stripe,
             "Rows encoded at a time, a multiple of 8 (default 64); the file is the same for any stripe height", "ROWS", 8,
             kMaxStripe, 8);
  command.add_option("--comment", c.encode.comment, "Text of the comment segment (default: the encoder's own)")
      ->type_name("TEXT")
      ->check(at_most_bytes(kMaxComment));
  // The value may be left out: expected(0, 1) allows the bare option and default_str makes it read
  // as "0", which the check accepts since its range starts at 0. So a bare --restart and --restart
  // 0 mean the same.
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
  // No list of formats, since --format is declared above.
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

// Radius and sigma are two ways to say one thing. The radius goes straight into the request, while
// sigma is kept beside it in DeclaredCommands, because it still has to be turned into a radius.
void describe_blur(CLI::App& app, DeclaredCommands& c) {
  CLI::App& command = *app.add_subcommand("blur", "Blur an image with a stack blur of the given radius");
  command.add_option("IN", c.blur.input, "Image to blur ('-' for standard input)")->required();
  command.add_option("OUT", c.blur.output, "Image to write ('-' for standard output)")->required();
  add_batch_options(command, c, {"OUT"}, "IN...");
  // Not marked as required, since --sigma can stand in for it; the option is kept so that the
  // parser can refuse both together.
  CLI::Option* radius = add_number(
      command, "--radius", c.blur.radius,
      "Blur radius in pixels (this or --sigma is required). Radius R comes close to a Gaussian blur of "
      "sigma sqrt(R(R+2)/6) (R 10: sigma 4.47, R 30: sigma 12.6)", "R", 0, 254);
  command
      .add_option("--sigma", c.sigma,
                  "Blur as near a Gaussian of this standard deviation as the stack blur comes: the radius whose "
                  "sigma is nearest S (0 to 104.1), as other tools' sigma is given")
      ->type_name("S")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            // from_chars reads a point as the decimal sign in any locale, so "4.5" is a number
            // everywhere and "4,5" nowhere.
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            // from_chars also accepts "inf" and "nan", which are no use as a sigma, hence the test
            // for a finite value. A number beyond the range of double, such as 1e999, is refused
            // here too.
            if (text.empty() || stop != end || error != std::errc() || !std::isfinite(value))
              return "'" + text + "' is not a number";
            // The message names 104.1, the sigma of radius 254: sqrt(254 * 256 / 6) = 104.10.
            // Radius 255 would have 104.51, so up to about 104.3 the nearest radius is still 254
            // and the check lets such values through.
            if (value < 0 || value > kMostSigma) return text + " is out of range (0 to 104.1)";
            return {};
          },
          "0 to 104.1"))
      ->excludes(radius);
  command.add_flag("--premultiplied", c.blur.premultiplied,
                   "The pixels already hold premultiplied alpha: blur them as they are");
  // Before add_webp_tiff_options(), which looks for the --quality declared here.
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_png_level(command, c.common.png_level, kPngOnly);
  add_webp_tiff_options(command, c.common);
  add_metadata_options(command, c.common, "IN");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.blur, &kPictureFormats, {"rsimage blur photo.png soft.png --radius 12",
                    "rsimage blur photo.jpg soft.jpg --radius 12 --quality 92 --optimize",
                    "rsimage blur photo.heic soft.webp --radius 3 --quality 85",
                    "rsimage blur scan.tif soft.tif --radius 2 --tiff-compression lzw",
                    "rsimage blur --radius 5 -o soft/ a.png b.jpg c.png"});
}

// Declares the words in the order of the single-file form, IN CUBE OUT, although a batch gives the
// cube first. The parser does not know the difference; settle_batch() sorts it out.
void describe_grade(CLI::App& app, DeclaredCommands& c) {
  CLI::App& command = *app.add_subcommand("grade", "Recolour an image through a colour cube");
  command.add_option("IN", c.grade.input, "Image to grade ('-' for standard input)")->required();
  command
      .add_option("CUBE", c.grade.cube,
                  "Colour cube: a 512 x 512 tiled picture ('-' for standard input), a .cube file, or with "
                  "--hald a Hald table picture")
      ->required();
  command.add_option("OUT", c.grade.output, "Image to write ('-' for standard output)")->required();
  // Both words after IN become optional. For `grade -o graded/ warm.cube a.png` the parser puts
  // warm.cube into IN and a.png into CUBE, and settle_batch() then takes the first word as the
  // cube and the rest as inputs.
  add_batch_options(command, c, {"CUBE", "OUT"}, "CUBE first, then IN...");
  // 0 to 255 as a weight: 255 takes the graded colour whole.
  add_number(command, "--intensity", c.grade.intensity, "How much of the graded colour to take (default 255: all)",
             "A", 0, 255);
  // Kept for --interpolation below, which excludes it: taking the nearest entry and blending
  // between entries contradict each other.
  CLI::Option* nearest =
      command.add_flag("--nearest", c.grade.nearest,
                       "Take the nearest cube entry instead of blending the two blue slices around the colour");
  command
      .add_option("--interpolation", c.grade.interpolation,
                  "Grade smoothly, from the table at its own size (a .cube file of any size, a Hald table of "
                  "any level, or the tiled cube's 64 levels), blending the entries around each colour in all "
                  "three axes: tetrahedral (4 entries) or trilinear (8). Keeps alpha. Without it: the "
                  "libraries' own grade, which takes red and green at 64 levels")
      ->type_name("METHOD")
      ->check(CLI::IsMember(std::vector<std::string>{"tetrahedral", "trilinear"}))
      ->excludes(nearest);
  // The level L fixes both sizes: level 8 has 8^3 = 512 pixels a side and 8^2 = 64 levels an axis,
  // and 512 x 512 is 64^3 entries. That is also the size of the tiled picture, so size alone
  // cannot tell the two apart.
  command.add_flag("--hald", c.grade.hald,
                   "CUBE is a Hald table picture (red fastest, row after row) of any level L from 2 to 16: "
                   "L^3 x L^3 pixels for L^2 levels per axis, such as 64 x 64 (16 levels), 512 x 512 (64) or "
                   "4096 x 4096 (256); resampled to 64 levels as a .cube file is. Without it a 512 x 512 "
                   "picture that is recognisably a Hald table is refused");
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_png_level(command, c.common.png_level, kPngOnly);
  add_webp_tiff_options(command, c.common);
  // The cube may be a picture with metadata of its own, so the help says whose is kept.
  add_metadata_options(command, c.common, "IN (not CUBE)");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.grade, &kPictureFormats,
                   {"rsimage grade photo.png warm.cube graded.png --intensity 192",
                    "rsimage grade photo.png cube.png graded.jpg --nearest --quality 90 --progressive",
                    "rsimage grade photo.png look-hald.png graded.png --hald",
                    "rsimage grade photo.jpg look.cube graded.jpg --interpolation tetrahedral",
                    "rsimage grade -o graded/ warm.cube a.png b.png c.jpg"});
}

// The result is a cube and no photo, so there are no JPEG, metadata or batch options, and OUT
// stays required. Without --quality add_webp_tiff_options() could not be called here either.
void describe_flatten(CLI::App& app, DeclaredCommands& c) {
  CLI::App& command =
      *app.add_subcommand("flatten", "Rearrange a colour cube from the tiled picture into the linear layout");
  command
      .add_option("CUBE", c.flatten.cube,
                  "Colour cube: a 512 x 512 tiled picture ('-' for standard input), or a .cube file")
      ->required();
  // Each form holds the same 64^3 = 262144 entries: 512 x 512 pixels in a picture, or 1048576
  // bytes as raw RGBA.
  command
      .add_option("OUT", c.flatten.output,
                  "Where to write it: .png, .ppm, .pam, .webp (lossless) or .tif (a 512 x 512 picture, entries row "
                  "after row: a Hald "
                  "table of level 8, which 'grade --hald' and other tools take), .cube "
                  "(the text format) or .rgba (the 262144 entries as raw R, G, B, A bytes)")
      ->required();
  add_png_level(command, c.common.png_level, kPngOnly);
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.flatten, &kFlattenFormats,
                   {"rsimage flatten cube.png linear.png", "rsimage flatten cube.png grade.cube",
                    "rsimage flatten cube.png entries.rgba"});
}

// Takes two images for one output, so it has no batch form and all three words stay required.
void describe_fade(CLI::App& app, DeclaredCommands& c) {
  CLI::App& command = *app.add_subcommand("fade", "Cross-fade from one image to another of the same size");
  command.add_option("FIRST", c.fade.first, "Image to fade from ('-' for standard input)")->required();
  command.add_option("SECOND", c.fade.second, "Image to fade to; the result keeps its alpha")->required();
  command.add_option("OUT", c.fade.output, "Image to write ('-' for standard output)")->required();
  // The weight counts toward SECOND, so a low value stays close to FIRST: 96 of 255 is about 38
  // percent of SECOND.
  add_number(command, "--alpha", c.fade.alpha, "Weight of SECOND: 0 keeps FIRST, 255 gives SECOND (default 128)",
             "A", 0, 255);
  add_jpeg_options(command, c.common.jpeg, kJpegOnly);
  add_png_level(command, c.common.png_level, kPngOnly);
  add_webp_tiff_options(command, c.common);
  // The metadata comes from FIRST, while the alpha comes from SECOND. The added note says that
  // each image is turned by its own orientation, as they need not share one.
  add_metadata_options(command, c.common, "FIRST", " (each image by its own tag)");
  add_max_pixels(command, c.max_pixels);
  complete_command(command, c, c.fade, &kPictureFormats, {"rsimage fade day.png night.png dusk.png --alpha 96"});
}

// A command that does nothing by itself: its two subcommands carry the words, the options and the
// callbacks. command_words() in argument_order.cpp follows this nesting, so that options written
// before `cube identity` move behind both words.
void describe_cube(CLI::App& app, DeclaredCommands& c) {
  CLI::App& cube = *app.add_subcommand("cube", "Make colour cubes as 512 x 512 tiled pictures or Hald tables");
  // `rsimage cube` alone is an error, and so are two subcommands at once.
  cube.require_subcommand(1);
  cube.footer(example({"rsimage cube identity identity.png", "rsimage cube import grade.cube grade.png"}));

  // One text for the --hald of both subcommands, which here chooses the layout that is written,
  // where grade's --hald says how CUBE is read.
  static constexpr const char* kHaldOutput =
      "Write a Hald table of level 8 (512 x 512, 64 levels, red fastest, row after row) instead of the tiled "
      "picture";
  CLI::App& identity = *cube.add_subcommand(
      "identity",
      "Write the identity cube: every entry holds its own colour. Grading through it moves a pixel by up to 3 "
      "per channel, because red and green are looked up at 64 levels (blue is blended between its two slices "
      "unless --nearest)");
  identity
      .add_option("OUT", c.cube_identity.output,
                  "Picture to write (.png, .ppm, .pam, .webp (lossless) or .tif; '-' for standard output)")
      ->required();
  identity.add_flag("--hald", c.cube_identity.hald, kHaldOutput);
  add_png_level(identity, c.common.png_level, kPngOnly);
  // The callback sits on the subcommand, so it is the identity request that is handed over, not
  // one for `cube`.
  complete_command(identity, c, c.cube_identity, &kLosslessFormats,
                   {"rsimage cube identity identity.png", "rsimage cube identity --hald hald-identity.png"});

  CLI::App& import = *cube.add_subcommand("import", "Turn a .cube 3D LUT file into a tiled cube picture");
  import.add_option("IN", c.cube_import.input, ".cube file to read ('-' for standard input)")->required();
  import.add_option("OUT", c.cube_import.output,
                    "Picture to write (.png, .ppm, .pam, .webp (lossless) or .tif; '-' for standard output)")
      ->required();
  import.add_flag("--hald", c.cube_import.hald, kHaldOutput);
  add_png_level(import, c.common.png_level, kPngOnly);
  // The import request is a separate object from the identity one, so the --hald of one never
  // shows in the other.
  complete_command(import, c, c.cube_import, &kLosslessFormats,
                   {"rsimage cube import grade.cube grade.png", "rsimage cube import --hald grade.cube grade-hald.png"});
}

}  // namespace

// Fills `app` with every command and binds the options to the fields of `c`. The parser keeps
// references to those fields, so `c` must stay alive and in place until parsing is done; then
// c.chosen holds the request of the command that was given.
void declare_commands(CLI::App& app, DeclaredCommands& c) {
  app.set_version_flag("-V,--version", std::string("rsimage ") + RSIMAGE_VERSION);
  // Exactly one command: none at all, or a second one, is refused by the parser.
  app.require_subcommand(1);
  app.footer(
      "\nImages are read from PNG, JPEG, PPM (P6), PAM, WebP, TIFF, HEIC or AVIF files, recognised by their "
      "contents; HEIC and AVIF are read only. The output format follows OUT's extension (.png, .jpg, .jpeg, "
      ".ppm, .pam, .webp, .tif, .tiff) or --format. '-' reads standard input or writes standard output (PNG "
      "unless --format says otherwise). The EXIF, XMP and ICC profile of the input go into a JPEG, PNG or WebP "
      "output (a TIFF takes the XMP and profile) unless --strip is given; --auto-orient turns the pixels "
      "upright by the EXIF tag. "
      "A PNG output keeps the kind of its input while the result still fits it: gray from a gray PNG or "
      "JPEG while every pixel is gray, a palette PNG while every pixel is one of the input palette's "
      "colours; else RGB (RGBA when some pixel is not opaque). Samples are read and written with 8 bits "
      "(a 16-bit input is said to be). "
      "encode, blur and grade take many images at once with -o DIR (--output-dir)."
      "\nThe options of every command (--threads, -q) may also come before it; an option given twice takes "
      "its last value; -- ends the options (rsimage blur --radius 2 -- -odd.png out.png)."
      "\nExit status: 0 done, 1 the work failed, 2 the command line is wrong."
      "\nRun 'rsimage help COMMAND' or 'rsimage COMMAND --help' for the options of a command." +
      example({"rsimage encode photo.png photo.jpg --quality 90", "rsimage blur --radius 5 -o soft/ *.jpg"}));
  // The help lists the commands in the order of these calls.
  describe_encode(app, c);
  describe_blur(app, c);
  describe_grade(app, c);
  describe_flatten(app, c);
  describe_fade(app, c);
  describe_cube(app, c);
}

}  // namespace rsimage_tool
