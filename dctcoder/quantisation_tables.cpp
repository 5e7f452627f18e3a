// initMatrix: the two quantisation tables scaled from a quality, and the divisors with which forwardDCT
// turns its scaled transform outputs into quantised coefficients with one multiplication each.
#include "dctcoder/encoder_state.h"
#include "frame/exports.h"

int32_t quantumLuminance[64] = {};
int32_t quantumChrominance[64] = {};
double divisorsLuminance[64] = {};
double divisorsChrominance[64] = {};

// T.81 Annex K, Tables K.1 and K.2, in natural order (the printed rows are the block's rows).
static const uint8_t baseQuantumLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
static const uint8_t baseQuantumChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Per-frequency scale of the AAN transform: 1 for k = 0, else sqrt(2) cos(k pi / 16) cut to nine decimal
// places. These exact nine-place values, not full-precision cosines, define the divisors.
static const double AANScaleFactor[8] = {
    1.0, 1.387039845, 1.306562965, 1.175875602, 1.0, 0.785694958, 0.5411961, 0.275899379,
};

// 5000 / q for the qualities q = 1 to 49, divided by the compiler. armv7-a has no divide instruction: a
// division by a quality at run time would call a helper of the compiler's runtime library, which the
// library must not import. (The division by 100 below is by a constant, a multiplication and a shift.)
struct LowQualityScales {
  int32_t of[50];
};
static constexpr LowQualityScales lowQualityScales() {
  LowQualityScales scales{};
  for (int32_t q = 1; q < 50; ++q) scales.of[q] = 5000 / q;
  return scales;
}
static constexpr LowQualityScales kLowQualityScales = lowQualityScales();

// Quantiser = (base * scale + 50) / 100, truncated, kept within 1..255 so that it fits a DQT byte.
static void scaleQuantisers(const uint8_t base[64], int32_t scale, int32_t out[64]) {
  for (int i = 0; i < 64; ++i) {
    const int32_t v = (base[i] * scale + 50) / 100;
    out[i] = v <= 1 ? 1 : (v >= 255 ? 255 : v);
  }
}

// 1 / (quantiser * 8 * row factor * column factor), multiplied left to right: the order fixes the last bit.
static void buildDivisors(const int32_t quantisers[64], double out[64]) {
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const int n = row * 8 + column;
      double m = static_cast<double>(quantisers[n]) * 8.0;
      m = m * AANScaleFactor[row];
      m = m * AANScaleFactor[column];
      out[n] = 1.0 / m;
    }
  }
}

void runInitMatrix(int32_t requested) {
  const int32_t q = requested >= 100 ? 100 : (requested <= 1 ? 1 : requested);
  const int32_t scale = q <= 49 ? kLowQualityScales.of[q] : 200 - 2 * q;
  scaleQuantisers(baseQuantumLuminance, scale, quantumLuminance);
  buildDivisors(quantumLuminance, divisorsLuminance);
  scaleQuantisers(baseQuantumChrominance, scale, quantumChrominance);
  buildDivisors(quantumChrominance, divisorsChrominance);
}

struct InitMatrixArgs {
  int32_t quality;
};

RS_HELPER(initMatrix, InitMatrixArgs) { runInitMatrix(args->quality); }
