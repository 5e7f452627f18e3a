// What a command writes to OUT: named by --format, else by OUT's extension, else (for standard output)
// PNG. Each command accepts only the kinds that make sense for it; a cube, for instance, is never
// written as a lossy JPEG.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "command_line.h"
#include "rsimage/files/image_io.h"

namespace rsimage_tool {

// read_only names the formats that are read but never written (HEIC, AVIF): an output named so is refused.
enum class OutputKind { png, jpeg, ppm, pam, webp, tiff, cube_text, raw_entries, read_only };

// The picture kinds, which blur, grade and fade write.
inline constexpr std::initializer_list<OutputKind> kPictures{OutputKind::png, OutputKind::jpeg, OutputKind::ppm,
                                                             OutputKind::pam,  OutputKind::webp, OutputKind::tiff};

// Throws UsageError when the name or --format gives no kind or one that `accepted` does not hold.
OutputKind output_kind(const std::string& output, const std::optional<std::string>& format,
                       std::initializer_list<OutputKind> accepted);

// encode writes JPEG to any name; without --format it refuses only a name that says another picture
// format (photo.png, photo.webp, photo.heic), which would hold something other than its name says.
// Throws UsageError.
void check_jpeg_output_name(const std::string& output, const std::optional<std::string>& format);

// The first of the output options given (--quality, --optimize, --progressive, --lossless,
// --tiff-compression) that means nothing for an output of `kind`, with the kinds it applies to
// ("JPEG or WebP"), or nothing when they all apply. --quality and --lossless together are refused at
// parsing.
struct MisplacedOption {
  const char* option;
  const char* applies_to;
};
std::optional<MisplacedOption> misplaced_option(OutputKind kind, const CommonOptions& common);

// The image file format of a picture kind (png, jpeg, ppm, pam, webp, tiff).
rsimage::ImageFormat image_format(OutputKind kind);

// "PNG", "JPEG", ... for the summary line.
const char* kind_name(OutputKind kind);

}  // namespace rsimage_tool
