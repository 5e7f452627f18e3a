// The host API's side of bench.py: the C++ calls that the Python module's blur, grade, fade and
// encode_jpeg stand for, made by an application on its own rsimage::Image, as a small C library that
// bench.py loads with ctypes, so that both are timed in one process, in turns, on the same pool of cores.
#include <cstdint>
#include <cstring>

#include "rsimage/rsimage.h"

namespace {

struct Bench {
  rs::Context context;
  rsimage::Image photo, second, cube;
  explicit Bench(unsigned threads) : context(threads) {}
};

rsimage::Image image_of(const uint8_t* rgba, uint32_t width, uint32_t height) {
  rsimage::Image image = rsimage::Image::uninitialised(width, height);
  std::memcpy(static_cast<void*>(image.pixels.data()), rgba, image.pixel_count() * 4);
  return image;
}

}  // namespace

extern "C" {

// The images are copied in once, here: the calls below work on the Images as an application holds them.
__attribute__((visibility("default"))) void* bench_open(unsigned threads, const uint8_t* photo, const uint8_t* second,
                                                        uint32_t width, uint32_t height, const uint8_t* tiled_cube) {
  auto* bench = new Bench(threads);
  bench->photo = image_of(photo, width, height);
  bench->second = image_of(second, width, height);
  bench->cube = image_of(tiled_cube, rsimage::kCubeSide, rsimage::kCubeSide);
  return bench;
}

__attribute__((visibility("default"))) void bench_close(void* bench) { delete static_cast<Bench*>(bench); }

__attribute__((visibility("default"))) void bench_blur(void* opaque, uint32_t radius) {
  auto& b = *static_cast<Bench*>(opaque);
  rsimage::stack_blur(b.context, b.photo, rsimage::BlurOptions{.radius = radius});
}

__attribute__((visibility("default"))) void bench_grade(void* opaque) {
  auto& b = *static_cast<Bench*>(opaque);
  rsimage::grade(b.context, b.photo, b.cube, {});
}

__attribute__((visibility("default"))) void bench_fade(void* opaque, int alpha) {
  auto& b = *static_cast<Bench*>(opaque);
  rsimage::crossfade(b.context, b.photo, b.second, rsimage::FadeOptions{.alpha = alpha});
}

// restart: -1 for one scan, 0 for bands of the encoder's choosing.
__attribute__((visibility("default"))) size_t bench_encode_jpeg(void* opaque, int quality, int restart) {
  auto& b = *static_cast<Bench*>(opaque);
  rsimage::EncodeOptions options;
  options.quality = quality;
  if (restart >= 0) options.restart_rows = static_cast<uint32_t>(restart);
  rsimage::VectorSink sink;
  rsimage::ImageRowSource rows(b.photo);
  rsimage::encode_jpeg(b.context, rows, sink, options);
  return sink.bytes().size();
}

}  // extern "C"
