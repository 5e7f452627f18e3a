// K images encoded at once from K host threads (K = 1, 4 and one per core), each thread encoding one
// 2560 x 1600 photo through encode_jpeg at the default stripe height and quality 80:
//   shared      - every thread on one rs::Context with a thread per core;
//   per_thread  - each thread on a context of its own, each with a thread per core;
//   one_thread_each - each thread on a context of one thread (the encoder's own scaling);
//   libjpeg     - libjpeg-turbo's tjCompress2 on the same pixels (4:4:4, its default DCT, quality 80) on each thread.
// One iteration is all K images; the ratio of the times is what counts. cpu_ms_per_image is the processor
// time of the whole process (every thread) per image: on a machine shared with other work the clock time
// follows the share of the processors a program gets, the processor time what it spends. The photo is the corpus picture
// path-2560x1600.jpg from the folder RSIMAGE_CORPUS names. Every stream of an iteration must be the
// same bytes as the first one, or the program stops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "rsimage/rsimage.h"
#include "turbo_compressor.h"

namespace {

const rsimage::Image& the_photo() {
  static const rsimage::Image image = [] {
    const char* corpus = std::getenv("RSIMAGE_CORPUS");
    if (!corpus) {
      std::fprintf(stderr, "runtime_bench: set RSIMAGE_CORPUS to the folder of the corpus photos\n");
      std::exit(2);
    }
    return rsimage::read_image(std::filesystem::path(corpus) / "path-2560x1600.jpg");
  }();
  return image;
}

std::vector<std::byte> encode_ours(rs::Context& context) {
  rsimage::ImageRowSource rows(the_photo());
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, rsimage::EncodeOptions{});
  return std::move(sink.bytes());
}

std::vector<std::byte> encode_libjpeg() {
  const rsimage::Image& image = the_photo();
  bench::TurboCompressor peer(image.width, image.height, 80);  // a compressor of its own on each thread
  const std::vector<uint8_t> stream = peer.stream(reinterpret_cast<const uint8_t*>(image.pixels.data()));
  const auto* bytes = reinterpret_cast<const std::byte*>(stream.data());
  return {bytes, bytes + stream.size()};
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs encode(k) on K threads at once and checks that all K streams are alike.
template <typename Encode>
void encode_at_once(benchmark::State& state, Encode encode) {
  const size_t images = static_cast<size_t>(state.range(0));
  the_photo();
  std::vector<std::vector<std::byte>> streams(images);
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (size_t k = 0; k < images; ++k) threads.emplace_back([&, k] { streams[k] = encode(k); });
    for (std::thread& thread : threads) thread.join();
    for (size_t k = 1; k < images; ++k)
      if (streams[k] != streams[0]) {
        std::fprintf(stderr, "runtime_bench: stream %zu differs from stream 0\n", k);
        std::exit(1);
      }
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  state.counters["cpu_ms_per_image"] = 1e3 * cpu / static_cast<double>(state.iterations() * images);
  state.counters["jpeg_bytes"] = static_cast<double>(streams[0].size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images));
}

void shared(benchmark::State& state) {
  rs::Context context;
  encode_at_once(state, [&](size_t) { return encode_ours(context); });
}

void per_thread(benchmark::State& state) {
  std::vector<std::unique_ptr<rs::Context>> contexts;
  for (int64_t k = 0; k < state.range(0); ++k) contexts.push_back(std::make_unique<rs::Context>());
  encode_at_once(state, [&](size_t k) { return encode_ours(*contexts[k]); });
}

// Each thread on a context of one thread: how the encoder itself scales when nothing is shared.
void one_thread_each(benchmark::State& state) {
  std::vector<std::unique_ptr<rs::Context>> contexts;
  for (int64_t k = 0; k < state.range(0); ++k) contexts.push_back(std::make_unique<rs::Context>(1));
  encode_at_once(state, [&](size_t k) { return encode_ours(*contexts[k]); });
}

void libjpeg(benchmark::State& state) {
  encode_at_once(state, [](size_t) { return encode_libjpeg(); });
}

const int64_t kCores = std::max(1u, std::thread::hardware_concurrency());

BENCHMARK(shared)->Arg(1)->Arg(4)->Arg(kCores)->ArgName("images")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(per_thread)->Arg(1)->Arg(4)->Arg(kCores)->ArgName("images")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(one_thread_each)->Arg(1)->Arg(4)->Arg(kCores)->ArgName("images")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libjpeg)->Arg(1)->Arg(4)->Arg(kCores)->ArgName("images")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
