// Implements png_deflate.h with zlib: a raw deflate stream (negative window bits: no header, no
// checksum) per piece, the checksums computed and combined here.
#include "files/png_deflate.h"

#include <zlib.h>

#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

std::array<uint8_t, 2> zlib_header(int level) {
  // CMF: method 8 (deflate), CINFO 7 (a 32 KiB window). FLG: FLEVEL in the top two bits as zlib sets it
  // (0 fastest, 1 fast, 2 default, 3 best), no preset dictionary, and FCHECK making CMF * 256 + FLG a
  // multiple of 31.
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78, flg = flevel << 6;
  return {static_cast<uint8_t>(cmf), static_cast<uint8_t>(flg + 31 - (cmf * 256 + flg) % 31)};
}

namespace {

struct Deflater {
  z_stream stream{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

[[noreturn]] void fail(const char* what, int code) {
  throw Error(std::string("PNG output: the compressor failed to ") + what + " (zlib error " + std::to_string(code) +
              ")");
}

}  // namespace

void deflate_piece(std::span<const uint8_t> data, std::span<const uint8_t> dictionary, int level, bool last,
                   DeflatedPiece& piece) {
  Deflater d;
  // Filtered rows hold many small values: the filtered strategy favours literals over short matches, as
  // PNG writers commonly set it. A memory level of 8 is zlib's default.
  if (const int code = deflateInit2(&d.stream, level, Z_DEFLATED, -15, 8, Z_FILTERED); code != Z_OK)
    fail("start", code);
  d.ready = true;
  if (!dictionary.empty()) {
    const int code = deflateSetDictionary(&d.stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    if (code != Z_OK) fail("take its dictionary", code);
  }
  piece.size = data.size();
  piece.adler = 1;
  piece.bytes.resize(deflateBound(&d.stream, data.size()) + 16);
  d.stream.next_out = piece.bytes.data();
  d.stream.avail_out = static_cast<uInt>(piece.bytes.size());
  // zlib counts input in 32-bit amounts: a piece is fed in parts well below that.
  constexpr size_t kPart = size_t{1} << 30;
  for (size_t at = 0;;) {
    const size_t part = std::min(kPart, data.size() - at);
    d.stream.next_in = const_cast<Bytef*>(data.data() + at);
    d.stream.avail_in = static_cast<uInt>(part);
    piece.adler = static_cast<uint32_t>(adler32(piece.adler, data.data() + at, static_cast<uInt>(part)));
    at += part;
    const bool end = at == data.size();
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      if (d.stream.avail_out == 0) {
        const size_t used = piece.bytes.size();
        piece.bytes.resize(used + (used >> 1) + 64);
        d.stream.next_out = piece.bytes.data() + used;
        d.stream.avail_out = static_cast<uInt>(piece.bytes.size() - used);
      }
      const int code = deflate(&d.stream, flush);
      if (code == Z_STREAM_END) break;
      if (code != Z_OK && code != Z_BUF_ERROR) fail("compress", code);
      // Done with this part when its input is taken and, at a sync flush, the output did not fill up
      // (a full output may hold back flushed bytes); the final block ends with Z_STREAM_END alone.
      if (flush != Z_FINISH && d.stream.avail_in == 0 && (flush == Z_NO_FLUSH || d.stream.avail_out > 0)) break;
    }
    if (end) break;
  }
  piece.bytes.resize(piece.bytes.size() - d.stream.avail_out);
}

uint32_t combine_adler(uint32_t first, const DeflatedPiece& next) {
  return static_cast<uint32_t>(adler32_combine(first, next.adler, static_cast<z_off_t>(next.size)));
}

}  // namespace rsimage::detail
