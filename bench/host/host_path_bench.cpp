// What the host API adds to a kernel: blur (radius 10), grade (root, intensity 200) and fade (alpha 128) of a
// 5120 x 3200 photo through rsimage::stack_blur, rsimage::grade and rsimage::crossfade, against the same
// library launched directly on allocations prepared once outside the timing (in place for the blur, into
// a separate output for the others), on one thread (threads:1) and one per core (threads:0). The ratio
// raw / host is what counts: 1 means the host's copies, conversions and checks cost nothing beside the
// kernel. The photo is the corpus coffee.png (RSIMAGE_CORPUS overrides the folder), mirrored to size;
// it is opaque, as most photos are. The "translucent" blur gives every pixel an alpha below 255, so the
// host premultiplies and restores each one, work the raw launch does not do.
//
//   RSIMAGE_CORPUS=<corpus folder> <build>/bin/host_path_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true      (one command line)
//
// Each host call returns a new image; from the second call on, it takes over the memory of the result
// freed before it (see PixelAllocator), as a program calling it in a loop does. The raw launches write
// into memory allocated once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <utility>

#include "rsimage/rsimage.h"

namespace {

constexpr uint32_t kWidth = 5120, kHeight = 3200;

rsimage::Image load_photo() {
  const char* folder = std::getenv("RSIMAGE_CORPUS");
  const rsimage::Image tile =
      rsimage::read_image(std::filesystem::path(folder ? folder : RSIMAGE_CORPUS_DIR) / "coffee.png");
  const auto mirror = [](uint32_t i, uint32_t n) {
    const uint32_t period = i % (2 * n);
    return period < n ? period : 2 * n - 1 - period;
  };
  rsimage::Image image(kWidth, kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) image.at(x, y) = tile.at(mirror(x, tile.width), mirror(y, tile.height));
  return image;
}

const rsimage::Image& photo() {
  static const rsimage::Image image = load_photo();
  return image;
}

// The photo upside down: the second source of the fade.
const rsimage::Image& flipped() {
  static const rsimage::Image image = [] {
    rsimage::Image out(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(out.row(y).data(), photo().row(kHeight - 1 - y).data(), kWidth * 4);
    return out;
  }();
  return image;
}

// The photo with alpha falling from 254 at the top to 1 at the bottom.
const rsimage::Image& translucent() {
  static const rsimage::Image image = [] {
    rsimage::Image out = photo();
    for (uint32_t y = 0; y < kHeight; ++y)
      for (rsimage::Pixel& p : out.row(y)) p.a = static_cast<uint8_t>(254 - y * 253 / (kHeight - 1));
    return out;
  }();
  return image;
}

const rsimage::Image& cube() {
  // The identity with its red and blue levels swapped: a real recolouring at the same cost as any cube.
  static const rsimage::Image image = [] {
    rsimage::Image out(rsimage::kCubeSide, rsimage::kCubeSide);
    for (uint32_t b = 0; b < rsimage::kCubeLevels; ++b)
      for (uint32_t g = 0; g < rsimage::kCubeLevels; ++g)
        for (uint32_t r = 0; r < rsimage::kCubeLevels; ++r)
          out.at(rsimage::tiled_x(r, g, b), rsimage::tiled_y(r, g, b)) = {
              rsimage::level_value(b), rsimage::level_value(g), rsimage::level_value(r), 255};
    return out;
  }();
  return image;
}

unsigned threads_of(const benchmark::State& state) { return static_cast<unsigned>(state.range(0)); }

void count_pixels(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(double{kWidth} * kHeight,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// A runtime allocation holding a copy of `image`.
rs::Allocation allocation_of(const rsimage::Image& image) {
  const rs::Allocation allocation = rs::Allocation::create_2d(4, image.width, image.height);
  std::memcpy(allocation.data(), image.pixels.data(), image.pixel_count() * 4);
  return allocation;
}

rs::Allocation line_indexes(uint32_t count) {
  const rs::Allocation lines = rs::Allocation::create_1d(4, count);
  auto* values = reinterpret_cast<uint32_t*>(lines.data());
  std::iota(values, values + count, 0u);
  return lines;
}

rs::Script load(rs::Context& context, const char* library) {
  return rs::Script::load(context, rsimage::find_script(library));
}

void host_blur(benchmark::State& state, const rsimage::Image& (*image)()) {
  rs::Context context(threads_of(state));
  const rsimage::BlurOptions options{.radius = 10};
  const rsimage::Image& source = image();  // made before the timing starts
  for (auto _ : state) benchmark::DoNotOptimize(rsimage::stack_blur(context, source, options).pixels.data());
  count_pixels(state);
}

// The image handed over (the overload that takes an rvalue, as the tool calls it): blurred where it is,
// again and again, as the raw launches blur their allocation.
void host_blur_in_place(benchmark::State& state, const rsimage::Image& (*image)()) {
  rs::Context context(threads_of(state));
  const rsimage::BlurOptions options{.radius = 10};
  rsimage::Image work = image();  // copied before the timing starts
  for (auto _ : state) {
    work = rsimage::stack_blur(context, std::move(work), options);
    benchmark::DoNotOptimize(work.pixels.data());
  }
  count_pixels(state);
}

void raw_blur(benchmark::State& state) {
  rs::Context context(threads_of(state));
  rs::Script script = load(context, "stacksmooth");
  const rs::Allocation pixels = allocation_of(photo());
  const rs::Allocation rows = line_indexes(kHeight), columns = line_indexes(kWidth);
  script.bind("gIn", pixels);
  script.set<uint32_t>("width", kWidth);
  script.set<uint32_t>("height", kHeight);
  script.set<uint32_t>("radius", 10);
  for (auto _ : state) {
    script.launch("blur_h", &rows, nullptr);
    script.launch("blur_v", &columns, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  script.bind("gIn", {});
  count_pixels(state);
}

void host_grade(benchmark::State& state) {
  rs::Context context(threads_of(state));
  const rsimage::GradeOptions options{.intensity = 200};
  const rsimage::Image &source = photo(), &table = cube();
  for (auto _ : state) benchmark::DoNotOptimize(rsimage::grade(context, source, table, options).pixels.data());
  count_pixels(state);
}

// `kernel` of `library` launched into an output of its own, with two sources bound by name and the weight
// variable set.
template <typename Weight>
void raw_launch(benchmark::State& state, const char* library, const char* kernel,
                std::pair<const char*, const rsimage::Image*> first, std::pair<const char*, const rsimage::Image*> second,
                const char* weight_name, Weight weight) {
  rs::Context context(threads_of(state));
  rs::Script script = load(context, library);
  const rs::Allocation in[2] = {allocation_of(*first.second), allocation_of(*second.second)};
  const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, kHeight);
  script.bind(first.first, in[0]);
  script.bind(second.first, in[1]);
  script.set<Weight>(weight_name, weight);
  for (auto _ : state) {
    script.launch(kernel, nullptr, &out);
    benchmark::DoNotOptimize(out.data());
  }
  script.bind(first.first, {});
  script.bind(second.first, {});
  count_pixels(state);
}

void raw_grade(benchmark::State& state) {
  raw_launch<int16_t>(state, "cubegrade", "root", {"rsAllocationIn", &photo()}, {"rsAllocationLut", &cube()}, "alpha", 200);
}

void host_fade(benchmark::State& state) {
  rs::Context context(threads_of(state));
  const rsimage::Image &first = photo(), &second = flipped();
  for (auto _ : state) benchmark::DoNotOptimize(rsimage::crossfade(context, first, second).pixels.data());
  count_pixels(state);
}

void raw_fade(benchmark::State& state) {
  raw_launch<uint8_t>(state, "crossfade", "setImageAlpha", {"rsAllocationIn", &photo()}, {"rsAllocationOut", &flipped()},
                      "alpha", 128);
}

void threads(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(host_blur, opaque, photo)->Apply(threads);
BENCHMARK_CAPTURE(host_blur, translucent, translucent)->Apply(threads);
BENCHMARK_CAPTURE(host_blur_in_place, opaque, photo)->Apply(threads);
BENCHMARK_CAPTURE(host_blur_in_place, translucent, translucent)->Apply(threads);
BENCHMARK(raw_blur)->Apply(threads);
BENCHMARK(host_grade)->Apply(threads);
BENCHMARK(raw_grade)->Apply(threads);
BENCHMARK(host_fade)->Apply(threads);
BENCHMARK(raw_fade)->Apply(threads);
BENCHMARK_MAIN();
