// Grading a 4000 x 3000 photo-like image through a 512 x 512 cube with both cubegrade kernels, on one
// thread and on all cores, against a plain reference loop of the same arithmetic (the peer) on the same
// numbers of threads. The reference is also checked against the library once, so both compute the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "rs/runtime.h"

namespace {

// Times colour grading through a lookup cube, by the library's kernels and by a threaded reference
// loop. All benchmarks read one shared photo and cube, built on first use. Each library run
// compares its last output byte for byte with the reference and aborts the program on a
// difference, so the reference's rounding has to stay identical to the kernels'.
constexpr uint32_t kWidth = 4000, kHeight = 3000, kCube = 512;

struct Pixel {
  uint8_t r, g, b, a;
};

uint8_t clamp_byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Smooth sky-to-ground gradients with larger shapes and a little grain, so neighbouring pixels mostly
// share cube entries as in a photograph.
void fill_photo(const rs::Allocation& image) {
  uint32_t grain = 12345;
  for (uint32_t y = 0; y < kHeight; ++y) {
    Pixel* row = reinterpret_cast<Pixel*>(image.row(y));
    for (uint32_t x = 0; x < kWidth; ++x) {
      grain = grain * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so subtracting 7.5 centres the grain on zero.
      const double noise = static_cast<double>(grain >> 28) - 7.5;
      const double u = x / double(kWidth), v = y / double(kHeight);
      const double shape = 40 * std::sin(u * 9 + std::cos(v * 7)) * std::cos(v * 5);
      row[x] = Pixel{clamp_byte(60 + 150 * v + shape + noise), clamp_byte(90 + 80 * u - shape / 2 + noise),
                     clamp_byte(220 - 170 * v + shape / 3 + noise), 255};
    }
  }
}

// A warm, contrasty grade: an S curve on each level, blue pulled into red.
void fill_cube(const rs::Allocation& cube) {
  // Rises from 0 at level 0 to 255 at level 63, the highest of the 64 levels.
  const auto curve = [](double level) { return 255 * (0.5 - 0.5 * std::cos(level / 63 * M_PI)); };
  // The cube is flattened into 8 x 8 tiles of 64 x 64 entries, one tile per blue level, with red
  // across and green down. Blue 10 lands in tile column 2, row 1, so its entries start at x = 128,
  // y = 64.
  for (uint32_t b = 0; b < 64; ++b)
    for (uint32_t g = 0; g < 64; ++g)
      for (uint32_t r = 0; r < 64; ++r)
        cube.at<Pixel>((b % 8) * 64 + r, (b / 8) * 64 + g) =
            Pixel{clamp_byte(curve(r) * 0.9 + b * 0.6), clamp_byte(curve(g)), clamp_byte(curve(b) * 0.8), 255};
}

// The reference: the same per-pixel arithmetic, written plainly over host memory.
uint8_t mix(int s, int t, int weight) { return static_cast<uint8_t>(s + (((t - s) * weight) >> 8)); }

template <bool kBlend>
void reference_rows(const rs::Allocation& image, const rs::Allocation& cube, int alpha, const rs::Allocation& out,
                    uint32_t y0, uint32_t y1) {
  // Adding one lets alpha 255 reach the table colour exactly, since 256 >> 8 is 1. The shift in
  // mix rounds down, also for negative differences: 100 towards 50 at weight 201 gives 100 - 40 =
  // 60.
  const int weight = alpha + 1;
  const std::byte* lut = cube.data();
  const size_t lut_stride = cube.stride();
  // Must use the same tile layout as fill_cube; rows are found by stride, which may exceed the
  // row's pixel bytes.
  const auto entry = [&](int r, int g, int b) {
    Pixel e;
    std::memcpy(&e, lut + ((b / 8) * 64 + g) * lut_stride + ((b % 8) * 64 + r) * sizeof(Pixel), sizeof e);
    return e;
  };
  for (uint32_t y = y0; y < y1; ++y) {
    const Pixel* in = reinterpret_cast<const Pixel*>(image.row(y));
    Pixel* dst = reinterpret_cast<Pixel*>(out.row(y));
    for (uint32_t x = 0; x < kWidth; ++x) {
      const Pixel p = in[x];
      Pixel t = entry(p.r >> 2, p.g >> 2, p.b >> 2);
      if constexpr (kBlend) {
        // The two bits of blue lost by p.b >> 2 become the blend fraction in quarters.
        const int f = p.b & 3;
        // Adding 3 rounds up, so hi is the next blue level unless f is 0: blue 101 blends levels
        // 25 and 26 with f = 1. Blue 253 to 255 would reach level 64, hence the cap at 63.
        const Pixel hi = entry(p.r >> 2, p.g >> 2, std::min(63, (p.b + 3) >> 2));
        t = Pixel{uint8_t(t.r + f * (hi.r - t.r) / 4), uint8_t(t.g + f * (hi.g - t.g) / 4),
                  uint8_t(t.b + f * (hi.b - t.b) / 4), 0};
      }
      dst[x] = Pixel{mix(p.r, t.r, weight), mix(p.g, t.g, weight), mix(p.b, t.b, weight), 255};
    }
  }
}

void reference(std::string_view kernel, const rs::Allocation& image, const rs::Allocation& cube, int alpha,
               const rs::Allocation& out, unsigned threads) {
  std::vector<std::thread> workers;
  // Multiplying before dividing makes the bands meet without gaps or overlap even when the rows
  // don't divide evenly. Workers write disjoint rows, so they need no locking. Any kernel name but
  // "root" selects the unblended lookup.
  for (unsigned i = 0; i < threads; ++i)
    workers.emplace_back(kernel == "root" ? reference_rows<true> : reference_rows<false>, std::cref(image),
                         std::cref(cube), alpha, std::cref(out), kHeight * i / threads, kHeight * (i + 1) / threads);
  for (std::thread& worker : workers) worker.join();
}

// The allocations are member initialisers, so they exist before the constructor body fills them.
struct Inputs {
  rs::Allocation image = rs::Allocation::create_2d(sizeof(Pixel), kWidth, kHeight);
  rs::Allocation cube = rs::Allocation::create_2d(sizeof(Pixel), kCube, kCube);
  Inputs() {
    fill_photo(image);
    fill_cube(cube);
  }
};

// Callers fetch this before their timed loop, which keeps the one-off construction out of the
// measurements.
const Inputs& inputs() {
  static const Inputs shared;
  return shared;
}

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps reference from
// dividing by zero or starting no workers.
unsigned thread_count(int64_t arg) {
  return arg > 0 ? unsigned(arg) : std::max(1u, std::thread::hardware_concurrency());
}

constexpr int kAlpha = 200;

void BM_cubegrade(benchmark::State& state, std::string_view kernel) {
  const Inputs& in = inputs();
  rs::Context context(thread_count(state.range(0)));
  rs::Script script = rs::Script::load(context, CUBEGRADE_LIBRARY);
  script.bind("rsAllocationIn", in.image);
  script.bind("rsAllocationLut", in.cube);
  script.set<int16_t>("alpha", kAlpha);
  rs::Allocation out = rs::Allocation::create_2d(sizeof(Pixel), kWidth, kHeight);
  for (auto _ : state) script.launch(kernel, nullptr, &out);

  rs::Allocation expected = rs::Allocation::create_2d(sizeof(Pixel), kWidth, kHeight);
  // Four threads merely speed up the check; each pixel is computed independently, so the count
  // can't change the result.
  reference(kernel, in.image, in.cube, kAlpha, expected, 4);
  if (std::memcmp(out.data(), expected.data(), out.size_bytes()) != 0) {
    std::fprintf(stderr, "%.*s differs from the reference\n", int(kernel.size()), kernel.data());
    std::abort();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_reference(benchmark::State& state, std::string_view kernel) {
  const Inputs& in = inputs();
  rs::Allocation out = rs::Allocation::create_2d(sizeof(Pixel), kWidth, kHeight);
  const unsigned threads = thread_count(state.range(0));
  for (auto _ : state) reference(kernel, in.image, in.cube, kAlpha, out, threads);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// Argument: threads, 0 for one per core.
#define CUBE_BENCH(fn, kernel) \
  BENCHMARK_CAPTURE(fn, kernel, #kernel)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)
// The kernel token is also turned into a string, so it serves as both the benchmark's label and
// the name passed to launch or reference.
CUBE_BENCH(BM_cubegrade, root);
CUBE_BENCH(BM_reference, root);
CUBE_BENCH(BM_cubegrade, approximated);
CUBE_BENCH(BM_reference, approximated);

}  // namespace

BENCHMARK_MAIN();
