// Kernel forwardDCT: level shift, two-dimensional AAN scaled DCT in double precision, and quantisation of
// one 8 x 8 block of Y, Cb and Cr, done by the block's top-left cell; every other cell does nothing.
//
// The block's coefficients go to row y / 8 of rsAllocationQ, elements x * 8 to x * 8 + 63, in natural
// order, lanes Y, Cb, Cr (lane 3 is written as 0). Every operation is one IEEE double operation in the
// order given, so the coefficients are the same to the bit in both pointer widths.
//
// The blocks of a run are independent, so N of them travel side by side: lane b of every vector holds block
// b of the group, one vector per component and position. Each lane sees exactly the scalar sequence of
// operations of the transform and the quantisation, and the build never fuses a multiplication into an
// addition, so the lane count changes no result. A run takes groups of the widest lanes the processor
// offers (8 doubles with AVX-512, 4 with AVX, 2 with SSE2 or aarch64 NEON, 1 where doubles have no vector
// lanes) and its last blocks, fewer than a group, narrower groups down to one block.
#include "dctcoder/encoder_state.h"
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/lanes.h"

// The doubles nearest to these nine-place decimals, not full-precision cosines.
static const double C1 = 0.707106781;
static const double C2 = 0.382683433;
static const double C3 = 0.5411961;
static const double C4 = 1.306562965;

// Elements of a block row lie 16 bytes apart; the next block's element is 8 elements further.
static const uint32_t kElementBytes = sizeof(rs_float4);
static const uint32_t kBlockStep = 8 * kElementBytes;
// The next block's 64 coefficient elements follow those of the block before.
static const uint32_t kCoefficientBlockBytes = 64 * sizeof(rs_int4);

// The 8-point AAN transform in every lane of d[0] .. d[7]; output k goes back to d[k]. Each operator is one
// IEEE operation per lane.
template <typename V>
RS_INLINE void aanTransform(V d[8]) {
  const V s0 = d[0] + d[7], s7 = d[0] - d[7];
  const V s1 = d[1] + d[6], s6 = d[1] - d[6];
  const V s2 = d[2] + d[5], s5 = d[2] - d[5];
  const V s3 = d[3] + d[4], s4 = d[3] - d[4];
  // Even part.
  const V e0 = s0 + s3, e3 = s0 - s3;
  const V e1 = s1 + s2, e2 = s1 - s2;
  d[0] = e0 + e1;
  d[4] = e0 - e1;
  const V z1 = (e2 + e3) * C1;
  d[2] = e3 + z1;
  d[6] = e3 - z1;
  // Odd part; each product is rounded before it is added.
  const V k0 = s4 + s5, k1 = s5 + s6, k2 = s6 + s7;
  const V z5 = (k0 - k2) * C2;
  const V z2 = C3 * k0 + z5;
  const V z4 = C4 * k2 + z5;
  const V z3 = k1 * C1;
  const V z11 = s7 + z3, z13 = s7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

template <unsigned N>
struct Samples {
  Lanes<float, N> y, cb, cr;
};

// The elements at `at`, at + kBlockStep, ... (one position of N blocks) as three vectors of N floats.
template <unsigned N>
RS_INLINE Samples<N> gatherSamples(const uint8_t* at) {
  typedef Lanes<float, 4> F4;
  if constexpr (N == 1) {
    float e[3];
    __builtin_memcpy(e, at, sizeof e);
    return {Lanes<float, 1>{e[0]}, Lanes<float, 1>{e[1]}, Lanes<float, 1>{e[2]}};
  } else if constexpr (N == 2) {
    const F4 a = lanesLoad<F4>(at), b = lanesLoad<F4>(at + kBlockStep);
    return {__builtin_shufflevector(a, b, 0, 4), __builtin_shufflevector(a, b, 1, 5),
            __builtin_shufflevector(a, b, 2, 6)};
  } else if constexpr (N == 4) {
    // A transposition of four [Y, Cb, Cr, unused] elements; the unused lanes drop out.
    const F4 a = lanesLoad<F4>(at), b = lanesLoad<F4>(at + kBlockStep);
    const F4 c = lanesLoad<F4>(at + 2 * kBlockStep), d = lanesLoad<F4>(at + 3 * kBlockStep);
    const F4 yCbAB = __builtin_shufflevector(a, b, 0, 4, 1, 5), yCbCD = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const F4 crAB = __builtin_shufflevector(a, b, 2, 6, 3, 7), crCD = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    return {__builtin_shufflevector(yCbAB, yCbCD, 0, 1, 4, 5), __builtin_shufflevector(yCbAB, yCbCD, 2, 3, 6, 7),
            __builtin_shufflevector(crAB, crCD, 0, 1, 4, 5)};
  } else {
    const Samples<N / 2> low = gatherSamples<N / 2>(at), high = gatherSamples<N / 2>(at + N / 2 * kBlockStep);
    return {lanesConcat(low.y, high.y), lanesConcat(low.cb, high.cb), lanesConcat(low.cr, high.cr)};
  }
}

// The samples of one position of N blocks (see gatherSamples), level-shifted in single precision and
// widened to doubles.
template <unsigned N>
RS_INLINE void gatherShifted(const uint8_t* at, Lanes<double, N>& y, Lanes<double, N>& cb, Lanes<double, N>& cr) {
  typedef Lanes<float, 4> F4;
  if constexpr (N == 8) {
    // Four elements in each of two 16-lane vectors; [Y, Cb] and [Cr, Cr] permuted out of both at once and
    // widened 16 lanes at a time (the compiler's widening of 8 floats would take two halves).
    typedef Lanes<float, 16> F16;
    typedef Lanes<double, 16> D16;
    const F16 low = lanesConcat(lanesConcat(lanesLoad<F4>(at), lanesLoad<F4>(at + kBlockStep)),
                                lanesConcat(lanesLoad<F4>(at + 2 * kBlockStep), lanesLoad<F4>(at + 3 * kBlockStep)));
    const F16 high = lanesConcat(lanesConcat(lanesLoad<F4>(at + 4 * kBlockStep), lanesLoad<F4>(at + 5 * kBlockStep)),
                                 lanesConcat(lanesLoad<F4>(at + 6 * kBlockStep), lanesLoad<F4>(at + 7 * kBlockStep)));
    const F16 yCb = __builtin_shufflevector(low, high, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const F16 crCr = __builtin_shufflevector(low, high, 2, 6, 10, 14, 18, 22, 26, 30, 2, 6, 10, 14, 18, 22, 26, 30);
    const D16 yCbWide = lanesConvert<D16>(yCb + -128.0f);
    y = lanesLowHalf(yCbWide);
    cb = lanesHighHalf(yCbWide);
    cr = lanesLowHalf(lanesConvert<D16>(crCr + -128.0f));
  } else {
    const Samples<N> s = gatherSamples<N>(at);
    const Lanes<float, N> minus128 = lanesSplat<Lanes<float, N>>(-128.0f);
    y = lanesConvert<Lanes<double, N>>(s.y + minus128);
    cb = lanesConvert<Lanes<double, N>>(s.cb + minus128);
    cr = lanesConvert<Lanes<double, N>>(s.cr + minus128);
  }
}

template <unsigned N>
struct Quantised {
  Lanes<int32_t, N> y, cb, cr;
};

// Stores lane b of the three vectors as the coefficient element [Y, Cb, Cr, 0] at at + b * block bytes.
template <unsigned N>
RS_INLINE void scatterCoefficients(uint8_t* at, const Quantised<N>& q) {
  typedef Lanes<int32_t, 4> I4;
  if constexpr (N == 1) {
    lanesStore(at, I4{q.y[0], q.cb[0], q.cr[0], 0});
  } else if constexpr (N == 2) {
    const I4 yCb = __builtin_shufflevector(q.y, q.cb, 0, 2, 1, 3);
    const I4 crZero = __builtin_shufflevector(q.cr, Lanes<int32_t, 2>{}, 0, 2, 1, 3);
    lanesStore(at, __builtin_shufflevector(yCb, crZero, 0, 1, 4, 5));
    lanesStore(at + kCoefficientBlockBytes, __builtin_shufflevector(yCb, crZero, 2, 3, 6, 7));
  } else if constexpr (N == 4) {
    const I4 yCbAB = __builtin_shufflevector(q.y, q.cb, 0, 4, 1, 5), yCbCD = __builtin_shufflevector(q.y, q.cb, 2, 6, 3, 7);
    const I4 crAB = __builtin_shufflevector(q.cr, I4{}, 0, 4, 1, 5), crCD = __builtin_shufflevector(q.cr, I4{}, 2, 6, 3, 7);
    lanesStore(at, __builtin_shufflevector(yCbAB, crAB, 0, 1, 4, 5));
    lanesStore(at + kCoefficientBlockBytes, __builtin_shufflevector(yCbAB, crAB, 2, 3, 6, 7));
    lanesStore(at + 2 * kCoefficientBlockBytes, __builtin_shufflevector(yCbCD, crCD, 0, 1, 4, 5));
    lanesStore(at + 3 * kCoefficientBlockBytes, __builtin_shufflevector(yCbCD, crCD, 2, 3, 6, 7));
  } else if constexpr (N == 8) {
    // [Y, Cb] and [Cr, 0] as 16 lanes each, four elements permuted out of them at a time.
    typedef Lanes<int32_t, 16> I16;
    const I16 yCb = lanesConcat(q.y, q.cb), crZero = lanesConcat(q.cr, Lanes<int32_t, 8>{});
    const I16 first = __builtin_shufflevector(yCb, crZero, 0, 8, 16, 24, 1, 9, 17, 24, 2, 10, 18, 24, 3, 11, 19, 24);
    const I16 second = __builtin_shufflevector(yCb, crZero, 4, 12, 20, 24, 5, 13, 21, 24, 6, 14, 22, 24, 7, 15, 23, 24);
    const I4 elements[8] = {
        __builtin_shufflevector(first, first, 0, 1, 2, 3),     __builtin_shufflevector(first, first, 4, 5, 6, 7),
        __builtin_shufflevector(first, first, 8, 9, 10, 11),   __builtin_shufflevector(first, first, 12, 13, 14, 15),
        __builtin_shufflevector(second, second, 0, 1, 2, 3),   __builtin_shufflevector(second, second, 4, 5, 6, 7),
        __builtin_shufflevector(second, second, 8, 9, 10, 11), __builtin_shufflevector(second, second, 12, 13, 14, 15)};
    for (int b = 0; b < 8; ++b) lanesStore(at + b * kCoefficientBlockBytes, elements[b]);
  } else {
    scatterCoefficients<N / 2>(at, {lanesLowHalf(q.y), lanesLowHalf(q.cb), lanesLowHalf(q.cr)});
    scatterCoefficients<N / 2>(at + N / 2 * kCoefficientBlockBytes,
                               {lanesHighHalf(q.y), lanesHighHalf(q.cb), lanesHighHalf(q.cr)});
  }
}

// p = raw * divisor rounded half away from zero, then truncated: adding 0.5 carrying the sign bit of p adds
// -0.5 exactly when p < 0 and +0.5 otherwise; a negative zero gets -0.5 instead of +0.5, which truncates to
// the same 0.
template <unsigned N>
RS_INLINE Lanes<int32_t, N> quantise(Lanes<double, N> raw, double divisor) {
  typedef Lanes<uint64_t, N> Bits;
  const Lanes<double, N> p = raw * divisor;
  const Bits signOfP = lanesBits<Bits>(p) & lanesSplat<Bits>(uint64_t{1} << 63);
  const Lanes<double, N> half = lanesBits<Lanes<double, N>>(signOfP | lanesBits<Bits>(lanesSplat<Lanes<double, N>>(0.5)));
  return lanesConvert<Lanes<int32_t, N>>(p + half);
}

// Blocks (x, y), (x + 8, y), ... (x + 8 (N - 1), y), one in each lane.
template <unsigned N>
RS_INLINE void encodeBlocks(uint32_t x, uint32_t y) {
  typedef Lanes<double, N> D;
  // Working blocks in natural layout, one per component: position (i, j), i horizontal and j vertical, at
  // j * 8 + i; after the two passes position (u, v) holds frequency n = v * 8 + u.
  D work[3][64];

  // Gather, level shift in single precision, widen, and the row pass of each row as it arrives. Every row
  // is done before any column: the two orders round differently.
  for (uint32_t j = 0; j < 8; ++j) {
    // Elements (x .. x + 8 N - 1, y + j) follow each other (offsets stay below 4 GiB).
    const uint8_t* row = rsElementAt(rsAllocationYUV, x, y + j, kElementBytes);
    D d[3][8];
    for (int i = 0; i < 8; ++i) gatherShifted<N>(row + i * kElementBytes, d[0][i], d[1][i], d[2][i]);
    for (int c = 0; c < 3; ++c) {
      aanTransform(d[c]);
      for (int i = 0; i < 8; ++i) work[c][j * 8 + i] = d[c][i];
    }
  }

  // Column pass.
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c) {
      D d[8];
      for (int j = 0; j < 8; ++j) d[j] = work[c][j * 8 + i];
      aanTransform(d);
      for (int j = 0; j < 8; ++j) work[c][j * 8 + i] = d[j];
    }
  }

  // Quantisation in coefficient order, so that each block's elements of rsAllocationQ are written one after
  // the other: Y with the luminance divisor, Cb and Cr with the chrominance one.
  uint8_t* out = rsElementAt(rsAllocationQ, x * 8, y / 8, sizeof(rs_int4));
  for (int n = 0; n < 64; ++n) {
    const Quantised<N> q = {quantise<N>(work[0][n], divisorsLuminance[n]), quantise<N>(work[1][n], divisorsChrominance[n]),
                            quantise<N>(work[2][n], divisorsChrominance[n])};
    scatterCoefficients<N>(out + n * sizeof(rs_int4), q);
  }
}

// `count` blocks from column x: groups of Widest lanes, then the rest in ever narrower groups.
template <unsigned Widest>
RS_INLINE void encodeRun(uint32_t x, uint32_t count, uint32_t y) {
  for (; count >= Widest; count -= Widest, x += 8 * Widest) encodeBlocks<Widest>(x, y);
  if constexpr (Widest > 1) {
    if (count > 0) encodeRun<Widest / 2>(x, count, y);
  }
}

// Doubles take 32-byte lanes already with AVX; AVX2 adds nothing the transform uses.
static void encodeBlockRun(uint32_t x, uint32_t count, uint32_t y) {
  rsLanes<kLanesAvx512, kLanesAvx>([](auto lanes, uint32_t x, uint32_t count, uint32_t y)
                                       RS_BODY { encodeRun<laneCountAt<double>(lanes)>(x, count, y); },
                                   x, count, y);
}

// The launch's input allocation only sets the grid; its elements are never read, so the body leaves
// run.in alone and reads only the run's cells and row.
RS_EXPAND(forwardDCT) {
  rsRun(record, x1, x2, [](rs_run run) RS_BODY {
    if (run.y & 7) return;
    const uint32_t end = run.x1 + run.cells;  // x2
    // The block columns of the run, counted in 64 bits so that a run near the top of the range cannot wrap.
    const uint64_t firstBlock = (uint64_t{run.x1} + 7) & ~uint64_t{7};
    if (firstBlock >= end) return;
    encodeBlockRun(static_cast<uint32_t>(firstBlock), static_cast<uint32_t>((end - firstBlock + 7) / 8), run.y);
  });
}
