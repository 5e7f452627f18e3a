// encode_jpeg over a 4000 x 3000 photo at stripe heights 8, 64 and 512 rows, on one thread and on all
// cores (second argument 1 and 0), against
// libjpeg-turbo's tjCompress2 compressing the same pixels (4:4:4, its default fast integer DCT, quality 80)
// on one thread, which is all it has. The image is the corpus photo coffee.png tiled to size when RSIMAGE_CORPUS names the corpus
// folder, else a synthetic picture of gradients and grain.
//
// The restart mode (bands coded side by side, joined with restart markers) on all cores, and on one
// thread, against libjpeg-turbo on a 5120 x 3200 picture: the corpus photo path-2560x1600.jpg tiled 2 x 2.
//
// EncodeOptions::optimize on all cores (the stream refitted from a second reading of its symbols) against
// the plain encode followed by libjpeg-turbo's optimising rewrite of its coefficients, which is what
// optimize did before, on path-2560x1600.jpg as it is and tiled 2 x 2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "rsimage/rsimage.h"
#include "turbo_compressor.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

constexpr uint32_t kLargeWidth = 5120, kLargeHeight = 3200;

rsimage::Image photo(const char* tile_name, uint32_t width, uint32_t height) {
  rsimage::Image image(width, height);
  if (const char* corpus = std::getenv("RSIMAGE_CORPUS")) {
    const rsimage::Image tile = rsimage::read_image(std::filesystem::path(corpus) / tile_name);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) image.at(x, y) = tile.at(x % tile.width, y % tile.height);
    return image;
  }
  uint32_t grain = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = static_cast<int>(grain >> 28) - 8;
      const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
      image.at(x, y) = {clamp(int(x * 255 / width) + noise), clamp(int(y * 255 / height) + noise),
                        clamp(int((x ^ y) & 255) / 2 + 64 + noise), 255};
    }
  return image;
}

const rsimage::Image& the_photo() {
  static const rsimage::Image image = photo("coffee.png", kWidth, kHeight);
  return image;
}

const rsimage::Image& the_large_photo() {
  static const rsimage::Image image = photo("path-2560x1600.jpg", kLargeWidth, kLargeHeight);
  return image;
}

const rsimage::Image& the_path_photo() {
  static const rsimage::Image image = photo("path-2560x1600.jpg", 2560, 1600);
  return image;
}

void encode(benchmark::State& state, const rsimage::Image& image, unsigned threads,
            const rsimage::EncodeOptions& options) {
  rs::Context context(threads);
  size_t bytes = 0;
  for (auto _ : state) {
    rsimage::ImageRowSource rows(image);
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context, rows, sink, options);
    bytes = sink.bytes().size();
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{image.width} * image.height);
}

void ours(benchmark::State& state) {
  encode(state, the_photo(), static_cast<unsigned>(state.range(1)),
         {.stripe_rows = static_cast<uint32_t>(state.range(0))});
}

// Bands of the encoder's choosing.
void ours_restart_large(benchmark::State& state) {
  encode(state, the_large_photo(), static_cast<unsigned>(state.range(0)), {.restart_rows = 0});
}

void ours_large(benchmark::State& state) {
  encode(state, the_large_photo(), static_cast<unsigned>(state.range(0)), {});
}

void ours_optimize(benchmark::State& state, const rsimage::Image& (*image)()) {
  encode(state, image(), 0, {.optimize = true});
}

void ours_then_libjpeg_turbo_optimize(benchmark::State& state, const rsimage::Image& (*image)()) {
  const rsimage::Image& pixels = image();
  rs::Context context;
  size_t bytes = 0;
  for (auto _ : state) {
    rsimage::ImageRowSource rows(pixels);
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context, rows, sink, {});
    bytes = rsimage::transcode_jpeg(sink.bytes(), {.optimize = true}).size();
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{pixels.width} * pixels.height);
}

void compress_with_libjpeg_turbo(benchmark::State& state, const rsimage::Image& image) {
  const uint32_t width = image.width, height = image.height;
  size_t bytes = 0;
  const auto* rgba = reinterpret_cast<const uint8_t*>(image.pixels.data());
  bench::TurboCompressor peer(width, height, 80);
  for (auto _ : state) bytes = peer.compress(rgba);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}

void libjpeg_turbo(benchmark::State& state) { compress_with_libjpeg_turbo(state, the_photo()); }
void libjpeg_turbo_large(benchmark::State& state) { compress_with_libjpeg_turbo(state, the_large_photo()); }

BENCHMARK(ours)
    ->ArgsProduct({{8, 64, 512}, {1, 0}})
    ->ArgNames({"stripe", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(libjpeg_turbo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_large)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_restart_large)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libjpeg_turbo_large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_optimize, path_2560x1600, the_path_photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_then_libjpeg_turbo_optimize, path_2560x1600, the_path_photo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ours_optimize, large_5120x3200, the_large_photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_then_libjpeg_turbo_optimize, large_5120x3200, the_large_photo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
