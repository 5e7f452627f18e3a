// Implements png_filter.h. Each filter is a loop over the row's bytes whose byte `pixel_bytes` back (the
// left neighbour, "a"), the byte above ("b") and the one above that ("c") are loads at constant offsets,
// so that the compiler turns every loop into vector code (this file is built for it: see the host's
// CMakeLists.txt). The first pixel of a row has no left neighbour: its a and c are 0.
#include "files/png_filter.h"

#include <algorithm>

namespace rsimage::detail {

namespace {

// A filtered byte's magnitude as a signed value: 0..128.
inline uint32_t magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

inline uint8_t average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((unsigned{a} + b) >> 1); }

// The Paeth predictor: of a, b and c, the one nearest to a + b - c, a before b before c on a tie.
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int{b} - c), pb = std::abs(int{a} - c), pc = std::abs(int{a} + b - 2 * int{c});
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

template <unsigned P>
void apply(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
  const size_t first = std::min<size_t>(P, bytes);
  switch (filter) {
    case PngFilter::none:
      std::copy(row, row + bytes, out);
      return;
    case PngFilter::sub:
      for (size_t i = 0; i < first; ++i) out[i] = row[i];
      for (size_t i = P; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - P]);
      return;
    case PngFilter::up:
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case PngFilter::average:
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
      for (size_t i = P; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - average(row[i - P], above[i]));
      return;
    case PngFilter::paeth:
      // With a and c 0 the predictor is b.
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = P; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - P], above[i], above[i - P]));
      return;
  }
}

// The five sums over bytes [begin, end) of a row, begin >= P. Each piece is short enough for the 32-bit
// sums not to overflow (128 a byte).
template <unsigned P>
void add_sums(const uint8_t* row, const uint8_t* above, size_t begin, size_t end, uint64_t sums[5]) {
  uint32_t none = 0, sub = 0, up = 0, avg = 0, pae = 0;
  for (size_t i = begin; i < end; ++i) {
    const uint8_t x = row[i], a = row[i - P], b = above[i], c = above[i - P];
    none += magnitude(x);
    sub += magnitude(static_cast<uint8_t>(x - a));
    up += magnitude(static_cast<uint8_t>(x - b));
    avg += magnitude(static_cast<uint8_t>(x - average(a, b)));
    pae += magnitude(static_cast<uint8_t>(x - paeth(a, b, c)));
  }
  sums[0] += none;
  sums[1] += sub;
  sums[2] += up;
  sums[3] += avg;
  sums[4] += pae;
}

template <unsigned P>
PngFilter choose(const uint8_t* row, const uint8_t* above, size_t bytes) {
  uint64_t sums[5] = {};
  for (size_t i = 0; i < std::min<size_t>(P, bytes); ++i) {
    const uint8_t x = row[i], b = above[i];
    sums[0] += magnitude(x);
    sums[1] += magnitude(x);
    sums[2] += magnitude(static_cast<uint8_t>(x - b));
    sums[3] += magnitude(static_cast<uint8_t>(x - (b >> 1)));
    sums[4] += magnitude(static_cast<uint8_t>(x - b));
  }
  constexpr size_t kPiece = size_t{1} << 24;
  for (size_t begin = P; begin < bytes; begin += kPiece)
    add_sums<P>(row, above, begin, std::min(bytes, begin + kPiece), sums);
  size_t best = 0;
  for (size_t f = 1; f < 5; ++f)
    if (sums[f] < sums[best]) best = f;
  return static_cast<PngFilter>(best);
}

}  // namespace

void apply_png_filter(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
                      unsigned pixel_bytes, uint8_t* out) {
  switch (pixel_bytes) {
    case 1: return apply<1>(filter, row, above, bytes, out);
    case 2: return apply<2>(filter, row, above, bytes, out);
    case 3: return apply<3>(filter, row, above, bytes, out);
    default: return apply<4>(filter, row, above, bytes, out);
  }
}

PngFilter choose_png_filter(const uint8_t* row, const uint8_t* above, size_t bytes, unsigned pixel_bytes) {
  switch (pixel_bytes) {
    case 1: return choose<1>(row, above, bytes);
    case 2: return choose<2>(row, above, bytes);
    case 3: return choose<3>(row, above, bytes);
    default: return choose<4>(row, above, bytes);
  }
}

void filter_png_row(const uint8_t* row, const uint8_t* above, size_t bytes, unsigned pixel_bytes, bool adaptive,
                    uint8_t* out) {
  const PngFilter filter = adaptive ? choose_png_filter(row, above, bytes, pixel_bytes) : PngFilter::none;
  out[0] = static_cast<uint8_t>(filter);
  apply_png_filter(filter, row, above, bytes, pixel_bytes, out + 1);
}

}  // namespace rsimage::detail
