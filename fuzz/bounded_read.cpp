#include "bounded_read.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory_file.h"
#include "rsimage/error.h"
#include "rsimage/files/image_io.h"

namespace fuzz {

void read_bounded(const uint8_t* data, size_t size) {
  static MemoryFile file;
  const std::filesystem::path& path = file.hold(data, size);
  std::unique_ptr<rsimage::RowSource> rows;
  try {
    // The readers that decode a whole image on opening (interlaced PNG, WebP, HEIF) are held to the
    // limit there, before they allocate it.
    rsimage::ReadOptions options;
    options.max_pixels = kMaxPixels;
    rows = rsimage::open_image_rows(path, options);
  } catch (const rsimage::Error&) {
    return;
  }
  if (uint64_t{rows->width()} * rows->height() > kMaxPixels) return;
  // One row at a time, as read_image fills its image: the same decoding, with memory for one row.
  std::vector<rsimage::Pixel> row(rows->width());
  try {
    for (uint32_t y = 0; y < rows->height(); ++y) rows->read_row(row);
  } catch (const rsimage::Error&) {
    return;
  }
  try {
    rows->read_row(row);
  } catch (const rsimage::Error&) {
    return;
  }
  std::fprintf(stderr, "a row past the last %u was read\n", rows->height());
  std::abort();
}

}  // namespace fuzz
