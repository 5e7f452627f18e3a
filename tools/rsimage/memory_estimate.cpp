// Implements estimate_memory() of memory_estimate.h: the measured figures, each with what it stands for,
// and the sum for one file from its header's size, its command and its JPEG options.
#include "memory_estimate.h"

#include <cstdio>
#include <exception>
#include <variant>

#include "input_shape.h"
#include "output_format.h"

namespace rsimage_tool {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Each file: its reader's and writer's buffers, and for a JPEG the encoder instance with the pieces it
// codes (measured 2 to 9 MiB beside the program).
constexpr uint64_t kFileBytes = 16 * kMiB;
// The rows in flight, per pixel of the image's width: a JPEG's two stripes of 64 rows and the readers'
// rows (measured 1.2 KiB: 20 MiB at 16384 pixels wide).
constexpr uint64_t kColumnBytes = 1536;
// --optimize and --progressive: the stream held in memory until it grows past 16 MiB (then it goes to a
// temporary file), and the rewrite's buffers.
constexpr uint64_t kSpoolBytes = 17 * kMiB;
// --progressive: libjpeg-turbo holds every coefficient, 64 of 2 bytes per 8 x 8 pixels of each of the
// three components (measured 6.0 bytes a pixel: 1558 MiB at 16384 x 16384).
constexpr double kCoefficientBytes = 6;
// A whole image in memory, as RGBA.
constexpr double kImageBytes = 4;
// A blur's rows and columns in flight on the threads (measured 16 MiB).
constexpr uint64_t kBlurBytes = 20 * kMiB;

bool writes_jpeg(const Invocation& invocation, const std::string& output) {
  if (std::holds_alternative<EncodeRequest>(invocation.request)) return true;
  try {
    return output_kind(output, invocation.common.format, kPictures) == OutputKind::jpeg;
  } catch (const std::exception&) {
    return false;  // the batch refused such an output before any work
  }
}

}  // namespace

MemoryEstimate estimate_memory(const Invocation& invocation, const std::string& input, const std::string& output) {
  const CommonOptions& common = invocation.common;
  std::optional<InputShape> shape;
  try {
    shape = probe_input(input);
  } catch (const std::exception&) {
    // Left unknown: the batch's turn order needs an estimate for every file.
  }
  const InputShape found = shape.value_or(InputShape{});

  uint64_t fixed = kFileBytes + uint64_t{found.width} * kColumnBytes;
  // Bytes per pixel: what the reader holds whole, and the whole images of the command. --auto-orient
  // turns an image into a second one (counted as though every input were turned).
  double per_pixel = found.whole_bytes_per_pixel;
  if (std::holds_alternative<EncodeRequest>(invocation.request)) {
    if (common.auto_orient) per_pixel += 2 * kImageBytes;
  } else if (std::holds_alternative<BlurRequest>(invocation.request)) {
    per_pixel += (common.auto_orient ? 2 : 1) * kImageBytes;  // blurred in place
    fixed += kBlurBytes;
  } else if (std::holds_alternative<GradeRequest>(invocation.request)) {
    per_pixel += (common.auto_orient ? 2 : 1) * kImageBytes;  // graded in place
  } else if (std::holds_alternative<FadeRequest>(invocation.request)) {
    per_pixel += (common.auto_orient ? 3 : 2) * kImageBytes;  // both photos, faded over the first
  } else {
    per_pixel += 2 * kImageBytes;  // the picture read and the one made from it
  }
  if (writes_jpeg(invocation, output) && (common.jpeg.optimize || common.jpeg.progressive)) {
    fixed += kSpoolBytes;
    if (common.jpeg.progressive) per_pixel += kCoefficientBytes;
  }
  // A sixteenth more than measured for what varies with the pixels.
  const double varying = per_pixel * double(found.pixels()) * 17 / 16;
  MemoryEstimate estimate{fixed + static_cast<uint64_t>(varying), {}};
  if (shape) estimate.size = std::to_string(found.width) + " x " + std::to_string(found.height) + " pixels";
  return estimate;
}

std::string memory_text(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(uint64_t{1} << 30));
  else if (bytes >= kMiB)
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>((bytes + kMiB - 1) / kMiB));
  else if (bytes >= 1024)
    std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  else
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

}  // namespace rsimage_tool
