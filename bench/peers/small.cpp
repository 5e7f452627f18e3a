// Small images: what one call costs when the image is small enough that the call's fixed costs (a
// library instance, buffers, waking threads) weigh as much as its pixels. A crop of the photo, 256 x 256
// and 64 x 64, encoded (q80, 4:4:4), blurred (radius 10 against the 21 x 21 box filter) and faded (alpha
// 128 with its mirror image) again and again, each call on its own: on one thread and on a Context of all
// cores (OpenCV on as many threads); and as many encodes at once as there are cores, from that many host
// threads on one shared Context, against tjCompress2 on that many threads.
#include <turbojpeg.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

#include "setup.h"

namespace peers {

namespace {

constexpr uint32_t kSides[] = {256, 64};
constexpr uint32_t kRadius = 10;
constexpr int kAlpha = 128;

// Calls per run: about 4 MP of pixels, so that a run lasts a few milliseconds or more.
unsigned calls_for(uint32_t side) { return std::max(16u, (1u << 22) / (side * side)); }

rsimage::Image crop(const rsimage::Image& photo, uint32_t side, bool mirror) {
  rsimage::Image image(side, side);
  for (uint32_t y = 0; y < side; ++y) {
    const auto from = photo.row(y).subspan(0, side);
    if (mirror)
      std::reverse_copy(from.begin(), from.end(), image.row(y).begin());
    else
      std::copy(from.begin(), from.end(), image.row(y).begin());
  }
  return image;
}

cv::Mat as_mat(const rsimage::Image& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC4,
                 const_cast<rsimage::Pixel*>(image.pixels.data()));
}

// tjCompress2 into a buffer allocated once, large enough for any stream of the image.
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

void encode_ours(rs::Context& context, const rsimage::Image& image) {
  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  rsimage::encode_jpeg(context, rows, sink, {.quality = 80});
}

template <typename Call>
std::function<void()> repeated(unsigned calls, Call call) {
  return [calls, call] {
    for (unsigned i = 0; i < calls; ++i) call();
  };
}

void small_on(const Setup& setup, Report& report, uint32_t side, unsigned threads) {
  rs::Context context(threads);
  cv::setNumThreads(static_cast<int>(threads));
  const rsimage::Image image = crop(setup.photo, side, false), second = crop(setup.photo, side, true);
  const unsigned calls = calls_for(side);
  const double mp = double(calls) * side * side / 1e6;
  const cv::Mat a = as_mat(image), b = as_mat(second);
  cv::Mat box_out, fade_out;
  SmallTurbo turbo(image);
  const int k = 2 * kRadius + 1;
  const double weight = kAlpha / 255.0;
  const std::string each = std::to_string(side) + "x" + std::to_string(side) + ", " + std::to_string(calls) + " calls";
  const auto figures = measure(
      report, setup, "small",
      {{"encode_jpeg q80 " + each, threads, mp, repeated(calls, [&] { encode_ours(context, image); })},
       {"tjCompress2 4:4:4 q80 " + each, 1, mp, repeated(calls, [&] { turbo.encode(); })},
       {"stack_blur r=10 " + each, threads, mp,
        repeated(calls, [&] { rsimage::stack_blur(context, image, {.radius = kRadius}); })},
       {"cv::blur 21x21 " + each, threads, mp, repeated(calls, [&] { cv::blur(a, box_out, cv::Size(k, k)); })},
       {"crossfade " + each, threads, mp,
        repeated(calls, [&] { rsimage::crossfade(context, image, second, {.alpha = kAlpha}); })},
       {"cv::addWeighted " + each, threads, mp,
        repeated(calls, [&] { cv::addWeighted(a, 1 - weight, b, weight, 0, fade_out); })}});
  const std::string on = std::to_string(side) + "x" + std::to_string(side) +
                         (threads == 1 ? " per call, 1 thread" : " per call, Context of all cores");
  const double goal = threads == 1 ? 1.0 : 0.9;
  report.target("encode vs tjCompress2, " + on, figures[0], figures[1], goal);
  report.target("blur r=10 vs box, " + on, figures[2], figures[3], goal);
  report.target("fade vs addWeighted, " + on, figures[4], figures[5], goal);
}

// As many small encodes at once as there are cores: ours from that many host threads on one shared
// Context, the peer's on that many threads, each thread with `calls` images in a row.
void small_many(const Setup& setup, Report& report, uint32_t side) {
  const unsigned k = setup.cores;
  rs::Context context(0);
  const rsimage::Image image = crop(setup.photo, side, false);
  const unsigned calls = calls_for(side);
  const double mp = double(calls) * side * side * k / 1e6;
  std::vector<std::unique_ptr<SmallTurbo>> turbo;
  for (unsigned i = 0; i < k; ++i) turbo.push_back(std::make_unique<SmallTurbo>(image));
  const std::string each = std::to_string(side) + "x" + std::to_string(side) + " x " + std::to_string(calls);
  const auto figures = measure(
      report, setup, "small",
      {{"encode_jpeg, " + std::to_string(k) + " threads on one Context, " + each, k, mp,
        [&] { on_threads(k, [&](unsigned) { for (unsigned i = 0; i < calls; ++i) encode_ours(context, image); }); }},
       {"tjCompress2, " + std::to_string(k) + " threads, " + each, k, mp,
        [&] { on_threads(k, [&](unsigned t) { for (unsigned i = 0; i < calls; ++i) turbo[t]->encode(); }); }}});
  report.target("encode, " + std::to_string(k) + " images at once on one Context, " + std::to_string(side) + "x" +
                    std::to_string(side) + ", aggregate",
                figures[0], figures[1], 1.1);
}

}  // namespace

void bench_small(const Setup& setup, Report& report) {
  for (uint32_t side : kSides) {
    small_on(setup, report, side, 1);
    small_on(setup, report, side, setup.cores);
    small_many(setup, report, side);
  }
}

}  // namespace peers
