// encode_jpeg over a 4000 x 3000 photo at stripe heights 8, 64 and 512 rows, on one thread and on all
// cores (second argument 1 and 0), against
// libjpeg-turbo compressing the same pixels (4:4:4, float DCT, quality 80) on one thread, which is all
// it has. The image is the corpus photo coffee.png tiled to size when RSIMAGE_CORPUS names the corpus
// folder, else a synthetic picture of gradients and grain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <jpeglib.h>

#include "rsimage/rsimage.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

rsimage::Image photo() {
  rsimage::Image image(kWidth, kHeight);
  if (const char* corpus = std::getenv("RSIMAGE_CORPUS")) {
    const rsimage::Image tile = rsimage::read_image(std::filesystem::path(corpus) / "coffee.png");
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) image.at(x, y) = tile.at(x % tile.width, y % tile.height);
    return image;
  }
  uint32_t grain = 12345;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = static_cast<int>(grain >> 28) - 8;
      const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
      image.at(x, y) = {clamp(int(x * 255 / kWidth) + noise), clamp(int(y * 255 / kHeight) + noise),
                        clamp(int((x ^ y) & 255) / 2 + 64 + noise), 255};
    }
  return image;
}

const rsimage::Image& the_photo() {
  static const rsimage::Image image = photo();
  return image;
}

void ours(benchmark::State& state) {
  rs::Context context(static_cast<unsigned>(state.range(1)));
  rsimage::EncodeOptions options;
  options.stripe_rows = static_cast<uint32_t>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    rsimage::ImageRowSource rows(the_photo());
    rsimage::VectorSink sink;
    rsimage::encode_jpeg(context, rows, sink, options);
    bytes = sink.bytes().size();
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void libjpeg_turbo(benchmark::State& state) {
  const rsimage::Image& image = the_photo();
  unsigned long bytes = 0;
  for (auto _ : state) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < kHeight) {
      JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(image.row(cinfo.next_scanline).data()));
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bytes = size;
    std::free(out);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

BENCHMARK(ours)
    ->ArgsProduct({{8, 64, 512}, {1, 0}})
    ->ArgNames({"stripe", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(libjpeg_turbo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
