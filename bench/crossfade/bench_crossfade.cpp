// Cross-fade of two 4000 x 3000 images: the library through the runtime on 1 thread and on all cores,
// against a plain loop over the same arithmetic compiled with the host's optimiser (the peer every caller
// could write themselves).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "rs/runtime.h"

namespace {

// Times a fade of two images, four bytes per pixel, at weight 128: once through the runtime's
// setImageAlpha kernel and once through a hand-written loop. Both benchmarks prepare their inputs
// before the timed loop and report pixels processed, so their rates compare directly although
// their image contents differ.
constexpr uint32_t kWidth = 4000, kHeight = 3000;

void fill(const rs::Allocation& image, uint32_t seed) {
  uint32_t state = seed;
  for (std::byte& b : image.bytes()) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of a generator of this kind repeat after short
    // cycles.
    b = static_cast<std::byte>(state >> 24);
  }
}

void library(benchmark::State& state) {
  rs::Context context(static_cast<unsigned>(state.range(0)));
  rs::Script script = rs::Script::load(context, std::string(RS_BENCH_LIBRARY_DIR) + "/libcrossfade.so");
  const rs::Allocation first = rs::Allocation::create_2d(4, kWidth, kHeight);
  const rs::Allocation second = rs::Allocation::create_2d(4, kWidth, kHeight);
  const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, kHeight);
  fill(first, 1);
  fill(second, 2);
  script.bind("rsAllocationIn", first);
  // Despite its name, this slot takes the second source; the result goes to the allocation passed
  // to launch.
  script.bind("rsAllocationOut", second);
  script.set<uint8_t>("alpha", 128);
  for (auto _ : state) {
    script.launch("setImageAlpha", nullptr, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void plain_loop(benchmark::State& state) {
  std::vector<uint8_t> first(kWidth * kHeight * 4), second(first.size()), out(first.size());
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i * 7), second[i] = uint8_t(i * 13);
  const int weight = 128;
  for (auto _ : state) {
    for (size_t i = 0; i < first.size(); i += 4) {
      // The difference is taken in int, so it can be negative, and the division truncates toward
      // zero: from 200 towards 100 gives 200 - 12800 / 255 = 150.
      for (int k = 0; k < 3; ++k) out[i + k] = uint8_t(first[i + k] + (second[i + k] - first[i + k]) * weight / 255);
      out[i + 3] = second[i + 3];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

// Wall time is used because the calling thread's CPU time would miss work done on other threads.
BENCHMARK(library)->Arg(1)->Arg(std::thread::hardware_concurrency())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_loop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
