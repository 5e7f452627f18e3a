// Cost per pixel of the stack blur on a 4000 x 3000 photo, rows (blur_h) and columns (blur_v) measured
// apart, for radius 1, 25 and 254, on all cores (threads:0, wall-clock time) and on one (threads:1, the
// CPU time of that thread: the cost per core, which a machine shared with other work disturbs less). The peer, measured in the same run, is a plain box blur
// of our own over the same lines on as many threads: a moving sum per line, one add and one subtract per
// pixel and component. Its cost does not depend on the radius either, so the ratio of the two shows what
// the stack's triangle weighting costs on top of the cheapest moving average.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rs/runtime.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// The corpus photo (RSIMAGE_CORPUS overrides the folder), tiled with mirroring to 4000 x 3000 so that
// no seams appear.
std::vector<uint8_t> load_photo() {
  const char* folder = std::getenv("RSIMAGE_CORPUS");
  const std::filesystem::path path = std::filesystem::path(folder ? folder : RSIMAGE_CORPUS_DIR) / "coffee.png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw std::runtime_error(path.string() + ": " + png.message);
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> source(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, source.data(), 0, nullptr))
    throw std::runtime_error(path.string() + ": " + png.message);
  auto mirror = [](uint32_t i, uint32_t n) {
    const uint32_t period = i % (2 * n);
    return period < n ? period : 2 * n - 1 - period;
  };
  std::vector<uint8_t> photo(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      std::memcpy(&photo[(size_t{y} * kWidth + x) * 4],
                  &source[(size_t{mirror(y, png.height)} * png.width + mirror(x, png.width)) * 4], 4);
  return photo;
}

const std::vector<uint8_t>& photo() {
  static const std::vector<uint8_t> pixels = load_photo();
  return pixels;
}

rs::Allocation line_indices(uint32_t n) {
  rs::Allocation lines = rs::Allocation::create_1d(4, n);
  for (uint32_t i = 0; i < n; ++i) lines.at<uint32_t>(i) = i;
  return lines;
}

// The second argument: how many threads work on a launch, 0 for one per core.
unsigned threads_of(const benchmark::State& state) { return static_cast<unsigned>(state.range(1)); }

void report_per_pixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(double{kWidth} * kHeight,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The library through the runtime.
void stack_blur(benchmark::State& state, const char* kernel) {
  rs::Context context(threads_of(state));
  rs::Script script = rs::Script::load(context, STACKSMOOTH_LIBRARY);
  const rs::Allocation image = rs::Allocation::create_2d(4, kWidth, kHeight, 4 * kWidth);
  std::memcpy(image.data(), photo().data(), photo().size());
  const bool rows = std::strcmp(kernel, "blur_h") == 0;
  const rs::Allocation lines = line_indices(rows ? kHeight : kWidth);
  script.bind("gIn", image);
  script.set<uint32_t>("width", kWidth);
  script.set<uint32_t>("height", kHeight);
  script.set<uint32_t>("radius", static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) script.launch(kernel, &lines, nullptr);
  report_per_pixel(state);
}

// One line of the box blur, in place: the line is copied first, then each output is the window's moving
// sum times 2^24 / (2r + 1) rounded up, shifted down.
void box_line(uint8_t* first, size_t step, uint32_t n, uint32_t r, std::vector<uint8_t>& copy) {
  copy.resize(size_t{n} * 4);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(&copy[size_t{i} * 4], first + i * step, 4);
  const uint32_t last = n - 1;
  const uint32_t scale = ((1u << 24) + 2 * r) / (2 * r + 1);
  auto at = [&](int64_t i) { return &copy[size_t(std::clamp<int64_t>(i, 0, last)) * 4]; };
  uint32_t sum[3] = {0, 0, 0};
  for (int64_t k = -int64_t{r}; k <= int64_t{r}; ++k)
    for (int c = 0; c < 3; ++c) sum[c] += at(k)[c];
  for (uint32_t y = 0; y < n; ++y) {
    uint8_t* out = first + y * step;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((uint64_t{sum[c]} * scale) >> 24);
    const uint8_t* leaving = at(int64_t{y} - r);
    const uint8_t* entering = at(int64_t{y} + r + 1);
    for (int c = 0; c < 3; ++c) sum[c] += entering[c] - leaving[c];
  }
}

void box_blur(benchmark::State& state, bool rows) {
  std::vector<uint8_t> image = photo();
  const uint32_t r = static_cast<uint32_t>(state.range(0));
  const unsigned threads = threads_of(state) ? threads_of(state)
                                             : std::max(1u, std::thread::hardware_concurrency());
  const uint32_t lines = rows ? kHeight : kWidth;
  // The calling thread takes the first share, as it does in the runtime's pool.
  auto share = [&](unsigned t) {
    std::vector<uint8_t> copy;
    for (uint32_t line = lines * t / threads; line < lines * (t + 1) / threads; ++line) {
      if (rows)
        box_line(&image[size_t{line} * kWidth * 4], 4, kWidth, r, copy);
      else
        box_line(&image[size_t{line} * 4], size_t{kWidth} * 4, kHeight, r, copy);
    }
  };
  for (auto _ : state) {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(share, t);
    share(0);
  }
  benchmark::DoNotOptimize(image.data());
  report_per_pixel(state);
}

void BM_StackBlurRows(benchmark::State& state) { stack_blur(state, "blur_h"); }
void BM_StackBlurColumns(benchmark::State& state) { stack_blur(state, "blur_v"); }
void BM_BoxBlurRows(benchmark::State& state) { box_blur(state, true); }
void BM_BoxBlurColumns(benchmark::State& state) { box_blur(state, false); }

// All cores are timed by the clock; one thread by its CPU time, which stays steady on a busy machine.
void radii_and_threads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"radius", "threads"})->Unit(benchmark::kMillisecond);
}
#define ALL_CORES ->Apply(radii_and_threads)->ArgsProduct({{1, 25, 254}, {0}})->UseRealTime()
#define ONE_THREAD ->Apply(radii_and_threads)->ArgsProduct({{1, 25, 254}, {1}})
BENCHMARK(BM_StackBlurRows) ALL_CORES;
BENCHMARK(BM_BoxBlurRows) ALL_CORES;
BENCHMARK(BM_StackBlurColumns) ALL_CORES;
BENCHMARK(BM_BoxBlurColumns) ALL_CORES;
BENCHMARK(BM_StackBlurRows) ONE_THREAD;
BENCHMARK(BM_BoxBlurRows) ONE_THREAD;
BENCHMARK(BM_StackBlurColumns) ONE_THREAD;
BENCHMARK(BM_BoxBlurColumns) ONE_THREAD;

}  // namespace

BENCHMARK_MAIN();
