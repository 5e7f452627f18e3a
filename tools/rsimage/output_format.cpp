// Implements output_format.h: one table of the words --format takes and extensions say, from which the
// kinds are found and the messages list what a command writes.
#include "output_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "failure.h"

namespace rsimage_tool {
namespace {

struct KindName {
  const char* word;  // as --format takes it and as an extension without its dot
  OutputKind kind;
};
// Words must be lower case, since kind_of_word() lowers what it looks up. Several words may share
// a kind, and their order here is the order messages list them in. The read_only rows let
// output_kind() say that such a format is input only instead of calling it unknown.
constexpr KindName kKinds[] = {
    {"png", OutputKind::png},      {"jpeg", OutputKind::jpeg},      {"jpg", OutputKind::jpeg},
    {"ppm", OutputKind::ppm},      {"pam", OutputKind::pam},        {"webp", OutputKind::webp},
    {"tiff", OutputKind::tiff},    {"tif", OutputKind::tiff},       {"cube", OutputKind::cube_text},
    {"rgba", OutputKind::raw_entries}, {"heic", OutputKind::read_only}, {"heif", OutputKind::read_only},
    {"avif", OutputKind::read_only},
};

std::string upper(std::string word) {
  // The character is taken as unsigned because toupper() is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  return word;
}

// Matches the whole word in any case, without a dot: "JPG" gives jpeg, while ".jpg" gives nothing.
std::optional<OutputKind> kind_of_word(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const KindName& k : kKinds)
    if (word == k.word) return k.kind;
  return std::nullopt;
}

// ".png, .ppm or .pam" for the kinds a command accepts.
std::string extensions(std::initializer_list<OutputKind> accepted) {
  std::vector<std::string> names;
  // The caller's list orders the kinds and the table orders the words within one, so {png, jpeg}
  // reads ".png, .jpeg or .jpg".
  for (OutputKind kind : accepted)
    for (const KindName& k : kKinds)
      if (k.kind == kind) names.push_back(std::string(".") + k.word);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

}  // namespace

// --format wins over the name, so "photo.png" with --format jpeg gives jpeg. Whatever the source,
// the kind then passes the same two checks, so a command that does not accept PNG refuses "-"
// without --format.
OutputKind output_kind(const std::string& output, const std::optional<std::string>& format,
                       std::initializer_list<OutputKind> accepted) {
  std::optional<OutputKind> kind;
  if (format) {
    // An unknown word leaves kind empty here and is refused by the last check, as "that format".
    kind = kind_of_word(*format);
  } else if (output == "-") {
    kind = OutputKind::png;
  } else {
    const std::string extension = std::filesystem::path(output).extension().string();
    // Only the last extension counts: "a.b.png" looks up "png". A name ending in a dot looks up an
    // empty word, which matches nothing.
    if (!extension.empty()) kind = kind_of_word(extension.substr(1));
    if (!kind)
      throw UsageError(output + ": cannot tell from the name which format to write; end it in " +
                       extensions(accepted) + ", or give --format");
  }
  // Tested before the accepted list, so that the message can say the format is input only. Without
  // --format, this kind can only have come from an extension, so there is a dot for substr(1) to
  // drop.
  if (kind == OutputKind::read_only)
    throw UsageError((format ? "--format " + *format : output) + ": " +
                     upper(format ? *format : std::filesystem::path(output).extension().string().substr(1)) +
                     " is read but not written (HEIC and AVIF are input only); write " + extensions(accepted) +
                     " instead");
  if (!kind || std::find(accepted.begin(), accepted.end(), *kind) == accepted.end())
    throw UsageError((format ? "--format " + *format : output) + ": this command cannot write " +
                     (kind ? kind_name(*kind) : "that format") + "; it writes " + extensions(accepted));
  return *kind;
}

// Objects only to an extension the table knows as something other than JPEG: "photo" and
// "photo.dat" pass, "photo.png" does not. A given --format ends the check without its value being
// looked at.
void check_jpeg_output_name(const std::string& output, const std::optional<std::string>& format) {
  if (format || output == "-") return;
  const std::string extension = std::filesystem::path(output).extension().string();
  if (extension.empty()) return;
  const std::optional<OutputKind> named = kind_of_word(extension.substr(1));
  if (named && *named != OutputKind::jpeg)
    throw UsageError(output + ": this command cannot write " +
                     (*named == OutputKind::read_only ? upper(extension.substr(1)) : std::string(kind_name(*named))) +
                     "; it writes JPEG: name the file .jpeg or .jpg, or give --format jpeg to keep the name" +
                     (*named == OutputKind::read_only ? std::string(" (HEIC and AVIF are input only)")
                      : *named == OutputKind::jpeg    ? std::string()
                                                      : std::string(" (blur --radius 0 writes the image in other formats)")));
}

// The order of the tests decides which option is named when several are misplaced: for PNG output
// with --quality and --lossless it is --quality. WebP takes both of these but neither --optimize
// nor --progressive. The result points at string literals, so it stays valid after common is gone.
std::optional<MisplacedOption> misplaced_option(OutputKind kind, const CommonOptions& common) {
  const JpegOutput& jpeg = common.jpeg;
  if (jpeg.quality && kind != OutputKind::jpeg && kind != OutputKind::webp) return MisplacedOption{"--quality", "JPEG and WebP output"};
  if (kind != OutputKind::jpeg) {
    if (jpeg.optimize) return MisplacedOption{"--optimize", "JPEG output"};
    if (jpeg.progressive) return MisplacedOption{"--progressive", "JPEG output"};
  }
  if (common.lossless && kind != OutputKind::webp) return MisplacedOption{"--lossless", "WebP output"};
  if (common.tiff_compression && kind != OutputKind::tiff) return MisplacedOption{"--tiff-compression", "TIFF output"};
  return std::nullopt;
}

rsimage::ImageFormat image_format(OutputKind kind) {
  switch (kind) {
    case OutputKind::png: return rsimage::ImageFormat::png;
    case OutputKind::jpeg: return rsimage::ImageFormat::jpeg;
    case OutputKind::ppm: return rsimage::ImageFormat::ppm;
    case OutputKind::pam: return rsimage::ImageFormat::pam;
    case OutputKind::webp: return rsimage::ImageFormat::webp;
    case OutputKind::tiff: return rsimage::ImageFormat::tiff;
    // Cube text, raw entries and read_only end here, so callers must first narrow the kind to a
    // picture, as output_kind() does when given kPictures.
    default: throw std::logic_error("not a picture format");
  }
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind that still lacks a name.
const char* kind_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::png: return "PNG";
    case OutputKind::jpeg: return "JPEG";
    case OutputKind::ppm: return "PPM";
    case OutputKind::pam: return "PAM";
    case OutputKind::webp: return "WebP";
    case OutputKind::tiff: return "TIFF";
    case OutputKind::read_only: return "HEIC or AVIF";
    case OutputKind::cube_text: return ".cube text";
    case OutputKind::raw_entries: return "raw RGBA entries";
  }
  return "?";
}

}  // namespace rsimage_tool
