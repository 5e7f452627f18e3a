// Encoding a 2560 x 1600 photograph at quality 80, 4:4:4: our library through the runtime (the whole host
// call sequence, stripes of 8, 16 and 64 rows) on one thread and on one per core, against libjpeg-turbo's
// tjCompress2 (4:4:4, its default fast integer DCT), which runs on one thread. Both streams are decoded once first, so both are
// known to be valid pictures of the photo.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "support/encoder_host.h"
#include "turbo_compressor.h"
#include "support/photo_io.h"

namespace {

constexpr int kQuality = 80;

const dct_test::Image& photo() {
  static const dct_test::Image image = dct_test::load_photo(DCTCODER_PHOTO);
  return image;
}

void check(const std::vector<uint8_t>& stream, const char* who) {
  const double psnr = dct_test::psnr(photo(), dct_test::decode_jpeg(stream));
  if (psnr < 30) {
    std::fprintf(stderr, "%s: stream decodes with only %.2f dB\n", who, psnr);
    std::abort();
  }
}

void BM_Ours(benchmark::State& state) {
  rs::Context context(static_cast<unsigned>(state.range(0)));
  dct_test::Encoder encoder(context, DCTCODER_LIBRARY);
  dct_test::EncodeOptions options;
  options.quality = kQuality;
  options.stripe_rows = static_cast<uint32_t>(state.range(1));
  check(dct_test::encode(encoder, photo(), options), "ours");
  size_t bytes = 0;
  for (auto _ : state) bytes = dct_test::encode(encoder, photo(), options).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["threads"] = context.threads();
  state.SetItemsProcessed(state.iterations() * int64_t{photo().width} * photo().height);
}
// Arguments: threads (0 for one per core), stripe height in rows.
BENCHMARK(BM_Ours)->ArgsProduct({{1, 0}, {8, 16, 64}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TjCompress2(benchmark::State& state) {
  bench::TurboCompressor peer(photo().width, photo().height, kQuality);
  check(peer.stream(photo().rgba.data()), "tjCompress2");
  size_t bytes = 0;
  for (auto _ : state) bytes = peer.compress(photo().rgba.data());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{photo().width} * photo().height);
}
BENCHMARK(BM_TjCompress2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
