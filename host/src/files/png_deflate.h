// One zlib stream (RFC 1950) made of pieces deflated apart, for compressing a PNG's image data in bands
// side by side. Each piece is raw deflate data primed with the 32 KiB of uncompressed data before it as its
// dictionary, so that it finds the matches that one deflate over the whole would find there; every piece
// but the last ends on a byte boundary with an empty stored block (a sync flush) and no final block, so
// the pieces joined in order are one deflate stream. The stream is the two-byte header, the pieces, and
// the Adler-32 of all the uncompressed data, which the pieces' own checksums combine to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rsimage::detail {

// The most uncompressed data before a piece that deflate can refer to.
constexpr size_t kDeflateWindow = size_t{1} << 15;

// The zlib header for a stream deflated at `level` (0..9) with a 32 KiB window: its FLEVEL says how hard
// the compressor tried, as zlib writes it.
std::array<uint8_t, 2> zlib_header(int level);

struct DeflatedPiece {
  std::vector<uint8_t> bytes;  // raw deflate data
  uint32_t adler = 1;          // Adler-32 of the piece's uncompressed data
  size_t size = 0;             // the piece's uncompressed bytes
};

// Deflates one piece, its data given in parts as it is made, at `level` with the strategy that suits
// filtered image rows, after `dictionary` (the at most kDeflateWindow bytes just before it in the stream;
// empty for the first piece). Throws rsimage::Error when zlib fails (has no memory).
class PieceDeflater {
 public:
  // `expected` is the piece's size in bytes, to reserve its output at once.
  PieceDeflater(int level, std::span<const uint8_t> dictionary, size_t expected, DeflatedPiece& piece);
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  void add(std::span<const uint8_t> data);
  // Ends the piece: with the final block when `last`, else on a byte boundary after a sync flush.
  void finish(bool last);

 private:
  void deflate_all(int flush);
  struct State;
  std::unique_ptr<State> state_;
  DeflatedPiece& piece_;
};

// The Adler-32 of a piece's data followed by the next piece's.
uint32_t combine_adler(uint32_t first, const DeflatedPiece& next);

}  // namespace rsimage::detail
