// Implements png_deflate.h with zlib: a raw deflate stream (negative window bits: no header, no
// checksum) per piece, the checksums computed and combined here.
#include "files/png_deflate.h"

#include <zlib.h>

#include <algorithm>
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

[[noreturn]] void fail(const char* what, int code) {
  throw Error(std::string("PNG output: the compressor failed to ") + what + " (zlib error " + std::to_string(code) +
              ")");
}

}  // namespace

struct PieceDeflater::State {
  z_stream stream{};
};

PieceDeflater::PieceDeflater(int level, std::span<const uint8_t> dictionary, size_t expected, DeflatedPiece& piece)
    : state_(std::make_unique<State>()), piece_(piece) {
  z_stream& stream = state_->stream;
  // Filtered rows hold many small values: the filtered strategy favours literals over short matches, as
  // PNG writers commonly set it. The memory level of 9 (zlib's default is 8) doubles the hash table, to
  // 128 KiB: on photographs as fast and a little smaller.
  if (const int code = deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_FILTERED); code != Z_OK) {
    state_.reset();
    fail("start", code);
  }
  if (!dictionary.empty()) {
    const int code = deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    if (code != Z_OK) {
      deflateEnd(&stream);
      state_.reset();
      fail("take its dictionary", code);
    }
  }
  piece_.size = 0;
  piece_.adler = 1;
  piece_.bytes.resize(deflateBound(&stream, expected) + 64);
  stream.next_out = piece_.bytes.data();
  stream.avail_out = static_cast<uInt>(piece_.bytes.size());
}

PieceDeflater::~PieceDeflater() {
  if (state_) deflateEnd(&state_->stream);
}

void PieceDeflater::deflate_all(int flush) {
  z_stream& stream = state_->stream;
  for (;;) {
    if (stream.avail_out == 0) {
      const size_t used = piece_.bytes.size();
      piece_.bytes.resize(used + (used >> 1) + 64);
      stream.next_out = piece_.bytes.data() + used;
      stream.avail_out = static_cast<uInt>(piece_.bytes.size() - used);
    }
    const int code = deflate(&stream, flush);
    if (code == Z_STREAM_END) return;
    if (code != Z_OK && code != Z_BUF_ERROR) fail("compress", code);
    // Done when the input is taken and, at a sync flush, the output did not fill up (a full output may
    // hold back flushed bytes); the final block ends with Z_STREAM_END alone.
    if (flush != Z_FINISH && stream.avail_in == 0 && (flush == Z_NO_FLUSH || stream.avail_out > 0)) return;
  }
}

void PieceDeflater::add(std::span<const uint8_t> data) {
  z_stream& stream = state_->stream;
  // zlib counts input in 32-bit amounts: the data is fed in parts well below that.
  constexpr size_t kPart = size_t{1} << 30;
  for (size_t at = 0; at < data.size(); at += kPart) {
    const size_t part = std::min(kPart, data.size() - at);
    stream.next_in = const_cast<Bytef*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(part);
    piece_.adler = static_cast<uint32_t>(adler32(piece_.adler, data.data() + at, static_cast<uInt>(part)));
    deflate_all(Z_NO_FLUSH);
  }
  piece_.size += data.size();
}

void PieceDeflater::finish(bool last) {
  state_->stream.avail_in = 0;
  deflate_all(last ? Z_FINISH : Z_SYNC_FLUSH);
  piece_.bytes.resize(piece_.bytes.size() - state_->stream.avail_out);
}

uint32_t combine_adler(uint32_t first, const DeflatedPiece& next) {
  return static_cast<uint32_t>(adler32_combine(first, next.adler, static_cast<z_off_t>(next.size)));
}

}  // namespace rsimage::detail
