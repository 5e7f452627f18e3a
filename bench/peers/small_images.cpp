// Small images, one call each: 64 x 64 and 256 x 256 crops of the photo, where what a call costs beyond
// its pixels (checks, allocations, a library's set-up, waking threads) shows. encode_jpeg against
// tjCompress2 (4:4:4, q80, its one thread), stack_blur at radius 10 against the box filter cv::blur 21 x 21,
// crossfade against cv::addWeighted; on rs::Context(1) with OpenCV on one thread, and on a Context of all
// cores with OpenCV on as many. A run is many calls in a row, enough for a few milliseconds.
#include <turbojpeg.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "setup.h"

namespace peers {

namespace {

constexpr uint32_t kSides[] = {64, 256};

rsimage::Image crop(const rsimage::Image& photo, uint32_t side, uint32_t left) {
  rsimage::Image image = rsimage::Image::uninitialised(side, side);
  for (uint32_t y = 0; y < side; ++y) {
    const auto row = photo.row(y).subspan(left, side);
    std::copy(row.begin(), row.end(), image.row(y).begin());
  }
  return image;
}

cv::Mat as_mat(const rsimage::Image& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC4,
                 const_cast<rsimage::Pixel*>(image.pixels.data()));
}

// tjCompress2 into a buffer made once, large enough for any stream of the image.
class SmallTurbo {
 public:
  explicit SmallTurbo(const rsimage::Image& image)
      : image_(image), handle_(tjInitCompress()), capacity_(tjBufSize(image.width, image.height, TJSAMP_444)),
        buffer_(tjAlloc(static_cast<int>(capacity_))) {
    if (!handle_ || !buffer_) throw std::runtime_error("tjInitCompress or tjAlloc failed");
  }
  ~SmallTurbo() {
    tjFree(buffer_);
    tjDestroy(handle_);
  }
  SmallTurbo(const SmallTurbo&) = delete;
  SmallTurbo& operator=(const SmallTurbo&) = delete;
  void encode() {
    unsigned long size = capacity_;
    if (tjCompress2(handle_, reinterpret_cast<const unsigned char*>(image_.pixels.data()),
                    static_cast<int>(image_.width), 0, static_cast<int>(image_.height), TJPF_RGBA, &buffer_, &size,
                    TJSAMP_444, 80, TJFLAG_NOREALLOC) != 0)
      throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle_));
  }

 private:
  const rsimage::Image& image_;
  tjhandle handle_;
  unsigned long capacity_;
  unsigned char* buffer_;
};

void small_on(const Setup& setup, Report& report, uint32_t side, unsigned threads) {
  rs::Context context(threads);
  cv::setNumThreads(static_cast<int>(threads));
  const rsimage::Image first = crop(setup.photo, side, 0), second = crop(setup.photo, side, side);
  const int calls = side <= 64 ? 400 : 40;
  const double mp = double(side) * side * calls / 1e6;
  const cv::Mat a = as_mat(first), b = as_mat(second);
  cv::Mat box_out, fade_out;
  SmallTurbo turbo(first);
  const auto repeat = [calls](auto call) {
    return [calls, call] {
      for (int i = 0; i < calls; ++i) call();
    };
  };
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  const std::string each = " " + size + ", " + std::to_string(calls) + " calls";
  const auto figures = measure(
      report, setup, "small",
      {{"encode_jpeg q80" + each, threads, mp, repeat([&] {
          rsimage::ImageRowSource rows(first);
          rsimage::VectorSink sink;
          rsimage::encode_jpeg(context, rows, sink, {});
        })},
       {"tjCompress2 4:4:4 q80" + each, 1, mp, repeat([&] { turbo.encode(); })},
       {"stack_blur r=10" + each, threads, mp, repeat([&] { rsimage::stack_blur(context, first, {.radius = 10}); })},
       {"cv::blur 21x21" + each, threads, mp, repeat([&] { cv::blur(a, box_out, cv::Size(21, 21)); })},
       {"crossfade" + each, threads, mp, repeat([&] { rsimage::crossfade(context, first, second, {.alpha = 128}); })},
       {"cv::addWeighted" + each, threads, mp,
        repeat([&] { cv::addWeighted(a, 1 - 128 / 255.0, b, 128 / 255.0, 0, fade_out); })}});
  const std::string on = threads == 1 ? ", 1 thread" : ", all cores";
  const double goal = side == 256 ? (threads == 1 ? 1.0 : 0.9) : -1;
  const char* names[] = {"encode vs tjCompress2", "blur r=10 vs box 21x21", "fade vs addWeighted"};
  for (size_t i = 0; i < 3; ++i)
    report.target(size + " per call: " + names[i] + on, figures[2 * i], figures[2 * i + 1], goal);
}

}  // namespace

void bench_small_images(const Setup& setup, Report& report) {
  for (const uint32_t side : kSides) {
    small_on(setup, report, side, 1);
    small_on(setup, report, side, setup.cores);
  }
}

}  // namespace peers
