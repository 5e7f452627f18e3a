// The host API's side of bench.py: times the C++ calls that the Python module's blur, grade, fade and
// encode_jpeg make, on the same image, so that bench.py can set the module's throughput against them.
// Usage: host_calls CORPUS CUBE THREADS REPETITIONS; prints "name median-seconds" a line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rsimage/rsimage.h"

namespace {

// The corpus photo path-2560x1600.jpg tiled 2 x 2: 5120 x 3200 (16.4 MP), as bench.py makes it.
rsimage::Image forest_photo(const std::filesystem::path& corpus) {
  const rsimage::Image tile = rsimage::read_image(corpus / "path-2560x1600.jpg");
  rsimage::Image photo = rsimage::Image::uninitialised(tile.width * 2, tile.height * 2);
  for (uint32_t y = 0; y < photo.height; ++y) {
    const auto source = tile.row(y % tile.height);
    auto row = photo.row(y);
    std::copy(source.begin(), source.end(), row.begin());
    std::copy(source.begin(), source.end(), row.begin() + tile.width);
  }
  return photo;
}

double median_seconds(int repetitions, const std::function<void()>& work) {
  work();  // warm-up
  std::vector<double> seconds;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: host_calls CORPUS CUBE THREADS REPETITIONS\n");
    return 2;
  }
  const rsimage::Image photo = forest_photo(argv[1]);
  const rsimage::Image cube = rsimage::read_cube_file(argv[2]);
  rs::Context context(static_cast<unsigned>(std::atoi(argv[3])));
  const int repetitions = std::atoi(argv[4]);
  const rsimage::Image second = rsimage::stack_blur(context, photo, {.radius = 3});

  const auto report = [&](const char* name, const std::function<void()>& work) {
    std::printf("%s %.6f\n", name, median_seconds(repetitions, work));
    std::fflush(stdout);
  };
  report("blur", [&] { rsimage::stack_blur(context, photo, {.radius = 10}); });
  report("grade", [&] { rsimage::grade(context, photo, cube, {}); });
  report("fade", [&] { rsimage::crossfade(context, photo, second, {.alpha = 128}); });
  report("encode_jpeg", [&] {
    rsimage::VectorSink sink;
    rsimage::ImageRowSource rows(photo);
    rsimage::encode_jpeg(context, rows, sink, {});
  });
  report("encode_jpeg_restart", [&] {
    rsimage::VectorSink sink;
    rsimage::ImageRowSource rows(photo);
    rsimage::EncodeOptions options;
    options.restart_rows = 0;
    rsimage::encode_jpeg(context, rows, sink, options);
  });
  return 0;
}
