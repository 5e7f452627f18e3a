// Implements rsimage/operations/smooth_grade.h: the table prepared for the pixel loop (packed entries and
// each axis's grid places) and the rows spread over the context's pool.
#include "rsimage/operations/smooth_grade.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "operations/image_transfer.h"
#include "operations/launch_chunks.h"
#include "operations/smooth_grade_rows.h"
#include "rsimage/error.h"

// The widest lanes of this processor, asked once when the host library is loaded.
RS_LANES_AT_LOAD

namespace rsimage {

namespace {

constexpr size_t kBandPixels = size_t{1} << 16;  // 256 KiB of pixels per piece of work

// A 16-bit component (0..65535 for 0..1) in quarters of a level (0..1020), rounded to nearest, plus the
// half level that makes the pixel loop's truncation round; an 8-bit value's 16 bits (c * 257) give 4 c + 2
// exactly.
uint32_t quarters(uint16_t value) { return (uint32_t{value} * 1020 + 32767) / 65535 + 2; }

struct PreparedTable {
  std::vector<uint32_t> entries;
  uint32_t axes[3][256];
  detail::SmoothTable view;
};

void prepare(rs::Context& context, const ColourTable& table, const SmoothGradeOptions& options,
             PreparedTable& prepared) {
  const size_t count = table.entries.size();
  prepared.entries.resize(count);
  const size_t pieces = (count + kBandPixels - 1) / kBandPixels;
  context.parallel(pieces, [&](size_t piece) {
    const size_t end = std::min(count, (piece + 1) * kBandPixels);
    for (size_t i = piece * kBandPixels; i < end; ++i) {
      const TableEntry& e = table.entries[i];
      prepared.entries[i] = quarters(e.r) | quarters(e.g) << 10 | quarters(e.b) << 20;
    }
  });
  for (int axis = 0; axis < 3; ++axis)
    detail::smooth_grade_place_axis(table.size, table.domain_min[axis], table.domain_max[axis], 2 - axis,
                                    prepared.axes[axis]);
  detail::SmoothTable& view = prepared.view;
  view.entries = prepared.entries.data();
  for (int axis = 0; axis < 3; ++axis) view.axes[axis] = prepared.axes[axis];
  view.size = table.size;
  view.weight = options.intensity + 1;
  view.trilinear = options.interpolation == Interpolation::trilinear;
}

}  // namespace

Image smooth_grade(rs::Context& context, const Image& image, const ColourTable& table,
                   const SmoothGradeOptions& options) {
  require_whole_pixels(image, "smooth_grade");
  require_whole_table(table, "smooth_grade");
  if (options.intensity < 0 || options.intensity > 255)
    throw Error("smooth_grade: intensity " + std::to_string(options.intensity) +
                " is out of range; it must be 0 to 255");
  if (options.interpolation != Interpolation::tetrahedral && options.interpolation != Interpolation::trilinear)
    throw Error("smooth_grade: unknown interpolation");
  if (image.pixel_count() == 0) return image;

  PreparedTable prepared;
  prepare(context, table, options, prepared);
  Image result = detail::output_like(image);
  // Bands of whole rows, each one run of adjacent pixels; with a progress callback in about 32 steps.
  const uint32_t rows = static_cast<uint32_t>(std::clamp<size_t>(kBandPixels / image.width, 1, image.height));
  const auto* in = reinterpret_cast<const uint8_t*>(image.pixels.data());
  auto* out = reinterpret_cast<uint8_t*>(result.pixels.data());
  detail::launch_in_chunks(image.height, options.progress, 0, image.height, [&](rs::Range range) {
    const size_t bands = (size_t{range.end - range.begin} + rows - 1) / rows;
    context.parallel(bands, [&](size_t band) {
      const uint32_t begin = range.begin + static_cast<uint32_t>(band) * rows;
      const uint32_t end = std::min(range.end, begin + rows);
      const size_t first = size_t{begin} * image.width;
      detail::smooth_grade_run(prepared.view, in + 4 * first, out + 4 * first, (end - begin) * image.width);
    });
  });
  return result;
}

}  // namespace rsimage
