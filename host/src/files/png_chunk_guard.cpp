// Follows a PNG's chunk headers byte by byte as they pass to libpng, and checks each claimed length and
// the rows a header claims against the bytes that can really follow.
#include "files/png_chunk_guard.h"

#include <algorithm>
#include <cstring>

#include "rsimage/files/metadata.h"

namespace rsimage::detail {

namespace {

// Deflate writes a run of up to 258 bytes as a length and a distance of at least one bit each, so one
// byte of compressed data inflates to at most 1032 bytes.
constexpr uint64_t kMostInflated = 1032;
// What libpng lets an ancillary chunk cost by default (its own build's limit); kept for the kinds that
// have no tighter limit of ours.
constexpr uint64_t kMostChunkBytes = 8000000;
// The least limit set: libpng takes 0 as no limit at all.
constexpr uint64_t kLeastLimit = 4096;

uint32_t big_endian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// What libpng may allocate for a chunk of `length` bytes of this type: its bytes inflated at most, and
// no more than a reader keeps: a profile up to the largest the writers write (which is above libpng's
// own limit), an iTXt's text up to the largest XMP packet kept (the only iTXt read) beside the chunk's
// own bytes.
png_alloc_size_t chunk_limit(const uint8_t* type, uint32_t length) {
  const uint64_t inflated = std::max(kLeastLimit, uint64_t{length} * kMostInflated);
  const uint64_t most = is(type, "iCCP")   ? kMaxIccBytes
                        : is(type, "iTXt") ? uint64_t{length} + kMaxXmpBytes + 1
                                           : kMostChunkBytes;
  return static_cast<png_alloc_size_t>(std::min(inflated, most));
}

// The bytes of filtered rows that the header claims: a filter byte and the packed samples per row, of
// every pass when interlaced. 0 before a header has been read.
uint64_t claimed_row_bytes(png_structp png, png_infop info) {
  const uint64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const uint64_t bits = uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
  const auto rows = [&](uint64_t columns, uint64_t count) { return count * (1 + (columns * bits + 7) / 8); };
  if (width == 0 || height == 0) return 0;
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) return rows(width, height);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass)
    if (PNG_PASS_COLS(width, pass) > 0) total += rows(PNG_PASS_COLS(width, pass), PNG_PASS_ROWS(height, pass));
  return total;
}

}  // namespace

bool PngChunkGuard::passed(png_structp png, png_infop info, const uint8_t* data, size_t size) {
  const uint64_t end = file_.position(), start = end - size;
  while (!lost_ && next_ < end) {
    // The part of the header at next_ that these bytes hold.
    const uint64_t from = std::max(start, next_), to = std::min(end, next_ + 8);
    std::memcpy(header_ + (from - next_), data + (from - start), static_cast<size_t>(to - from));
    if (to < next_ + 8) break;  // the rest comes with the next read
    const uint32_t length = big_endian(header_);
    const uint64_t contents = next_ + 8;
    if (length > PNG_UINT_31_MAX) {
      lost_ = true;
      break;
    }
    next_ = contents + length + 4;
    if (!on_chunk(png, info, contents, length, header_ + 4)) return false;
  }
  return true;
}

bool PngChunkGuard::on_chunk(png_structp png, png_infop info, uint64_t contents, uint32_t length,
                             const uint8_t* type) {
  if (is(type, "IDAT")) {
    if (!data_seen_) rows_backed_ = image_data_suffices(png, info, contents, length);
    data_seen_ = true;
    return true;  // libpng inflates image data through a small buffer, whatever the chunk's length
  }
  if (present(contents, uint64_t{length} + 4) < uint64_t{length} + 4) return false;
  png_set_chunk_malloc_max(png, chunk_limit(type, length));
  return true;
}

bool PngChunkGuard::image_data_suffices(png_structp png, png_infop info, uint64_t contents, uint32_t length) {
  const uint64_t needed = claimed_row_bytes(png, info);
  uint64_t data = 0;
  for (uint64_t at = contents;;) {
    // The bytes of this chunk that are still wanted, and those of them present.
    const uint64_t wanted = std::min<uint64_t>(length, (needed - data * kMostInflated + kMostInflated - 1) / kMostInflated);
    const uint64_t got = present(at, wanted);
    data += got;
    if (data * kMostInflated >= needed) return true;
    if (got < wanted) return false;  // the data ends within the chunk
    // The next image data chunk, past any others (libpng reads image data only from consecutive
    // chunks, but says so itself).
    for (at += uint64_t{length} + 4;;) {
      uint8_t header[8];
      if (present(at, 8) < 8 || file_.read_at(at, header, 8) != 8) return false;
      length = big_endian(header);
      if (is(header + 4, "IEND") || length > PNG_UINT_31_MAX) return false;
      at += 8;
      if (is(header + 4, "IDAT")) break;
      at += uint64_t{length} + 4;
    }
  }
}

uint64_t PngChunkGuard::present(uint64_t offset, uint64_t count) {
  const uint64_t position = file_.position();
  if (offset < position) {  // bytes read already (libpng reads a chunk header on its own, so never so far)
    const uint64_t read = std::min(count, position - offset);
    return read + present(position, count - read);
  }
  if (const std::optional<uint64_t> left = file_.remaining()) {
    const uint64_t end = position + *left;
    return offset < end ? std::min(count, end - offset) : 0;
  }
  const uint64_t skip = offset - position;  // bytes ahead of the read position before these
  const uint64_t reach = std::min<uint64_t>(skip + count, SIZE_MAX);
  const size_t got = file_.peek(static_cast<size_t>(reach)).size();
  return got > skip ? std::min(count, got - skip) : 0;
}

}  // namespace rsimage::detail
