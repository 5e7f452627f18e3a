// The chunks of a PNG followed as its bytes pass from the file to libpng, so that what each chunk claims
// is judged against the bytes really there before libpng sees the chunk's header. libpng allocates a
// chunk's claimed length before reading it (and its own limit on chunk sizes only warns when reading),
// and it allocates the rows a header claims before the image data shows whether it can fill them; the
// guard keeps both within what the input holds, from a regular file or from a stream alike.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "files/input_file.h"

namespace rsimage::detail {

class PngChunkGuard {
 public:
  // `file` is the PNG, at its signature.
  explicit PngChunkGuard(InputFile& file) : file_(file) {}

  // Looks at the `size` bytes just read from the file, which end at its read position, before libpng
  // gets them. At each chunk header among them:
  // - a chunk other than image data must have its contents and checksum in the input (a stream is
  //   looked ahead that far); false when they are not, before libpng allocates for it. libpng's limit
  //   on what it allocates for the chunk is set to what its bytes can hold (inflated, for a compressed
  //   one), and never above what a reader keeps of that kind.
  // - at the first image data chunk, whether the image data present can inflate to all the rows that
  //   the header read into `info` claims is judged (rows_backed()).
  bool passed(png_structp png, png_infop info, const uint8_t* data, size_t size);

  // Whether the image data chunks hold enough bytes to inflate to every row the header claims; false
  // until the first image data chunk has been reached.
  bool rows_backed() const { return rows_backed_; }

 private:
  bool on_chunk(png_structp png, png_infop info, uint64_t contents, uint32_t length, const uint8_t* type);
  bool image_data_suffices(png_structp png, png_infop info, uint64_t contents, uint32_t length);
  // How many of the `count` bytes at `offset` (from the start of the data, at or after the read
  // position) the input holds: a regular file by its size, a stream looked ahead as far as that.
  uint64_t present(uint64_t offset, uint64_t count);

  InputFile& file_;
  uint64_t next_ = 8;     // where the next chunk header starts: the signature comes first
  uint8_t header_[8]{};   // the bytes of that header seen so far
  bool lost_ = false;     // a length out of range: libpng refuses it, and the chunks cannot be followed
  bool data_seen_ = false;
  bool rows_backed_ = false;
};

}  // namespace rsimage::detail
