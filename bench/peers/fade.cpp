// Fade: crossfade at alpha 128 of the photo with its mirror image against OpenCV's cv::addWeighted
// (weights 1 - 128/255 and 128/255), on one thread and on all cores, there both with OpenCV's own
// threading and with the image striped over as many threads of our own; and against the memory limit on
// all cores: a loop that reads two images and writes one (the rounded-down mean of each byte, sixteen at
// a time, stored past the caches), its rows split over threads that wait for the next run, as a
// memory-bound peer would have them, the least a fade of two images in memory can cost.
#include <opencv2/core.hpp>

#include <barrier>
#include <cstring>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "setup.h"

namespace peers {

namespace {

constexpr int kAlpha = 128;

rsimage::Image mirrored(const rsimage::Image& photo) {
  rsimage::Image image(photo.width, photo.height);
  for (uint32_t y = 0; y < photo.height; ++y) {
    const auto from = photo.row(y);
    std::reverse_copy(from.begin(), from.end(), image.row(y).begin());
  }
  return image;
}

cv::Mat as_mat(const rsimage::Image& image) {
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC4,
                 const_cast<rsimage::Pixel*>(image.pixels.data()));
}

// Words [begin, end) of the streaming loop: per byte (a & b) + ((a ^ b) >> 1), the rounded-down mean.
// With SSE2 sixteen bytes a step, stored non-temporally (the result is not read again soon, so it need
// not take cache lines from the sources); `begin` and `end` are even, `out` 16-byte aligned.
void stream_words(const uint64_t* a, const uint64_t* b, uint64_t* out, size_t begin, size_t end) {
#ifdef __SSE2__
  for (size_t i = begin; i + 2 <= end; i += 2) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // avg_epu8 gives (a + b + 1) >> 1, which is one more than the rounded-down mean where a ^ b is odd.
    const __m128i up = _mm_avg_epu8(x, y);
    const __m128i odd = _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi8(1));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(up, odd));
  }
  _mm_sfence();
#else
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  for (size_t i = begin; i < end; ++i) out[i] = (a[i] & b[i]) + (((a[i] ^ b[i]) >> 1) & kLow7);
#endif
}

// Threads started once that run one share of the streaming loop per run, the caller taking the first.
class StreamingPool {
 public:
  StreamingPool(unsigned threads, const uint64_t* a, const uint64_t* b, uint64_t* out, size_t words)
      : threads_(threads), a_(a), b_(b), out_(out), words_(words), start_(threads), done_(threads) {
    for (unsigned t = 1; t < threads_; ++t)
      workers_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          share(t);
          done_.arrive_and_wait();
        }
      });
  }
  ~StreamingPool() {
    stop_ = true;
    start_.arrive_and_wait();
  }
  StreamingPool(const StreamingPool&) = delete;
  StreamingPool& operator=(const StreamingPool&) = delete;

  void run() {
    start_.arrive_and_wait();
    share(0);
    done_.arrive_and_wait();
  }

 private:
  void share(unsigned t) const {
    const size_t pairs = words_ / 2;  // the shares start at even words: 16-byte steps
    stream_words(a_, b_, out_, pairs * t / threads_ * 2, pairs * (t + 1) / threads_ * 2);
  }

  unsigned threads_;
  const uint64_t *a_, *b_;
  uint64_t* out_;
  size_t words_;
  std::barrier<> start_, done_;
  bool stop_ = false;  // set before the start barrier, which orders it for the workers
  std::vector<std::jthread> workers_;
};

struct RawFade {
  rs::Allocation first, second, out;
  rsimage::CrossFade fader;

  RawFade(rs::Context& context, const rsimage::Image& a, const rsimage::Image& b)
      : first(copy(a)), second(copy(b)), out(rs::Allocation::create_2d(4, a.width, a.height)), fader(context) {
    fader.bind_rsAllocationIn(first);
    fader.bind_rsAllocationOut(second);
    fader.set_alpha(kAlpha);
  }
  static rs::Allocation copy(const rsimage::Image& image) {
    rs::Allocation allocation = rs::Allocation::create_2d(4, image.width, image.height);
    std::memcpy(allocation.data(), image.pixels.data(), image.pixel_count() * 4);
    return allocation;
  }
};

void fade_on(const Setup& setup, Report& report, const rsimage::Image& second, unsigned threads) {
  rs::Context context(threads);
  cv::setNumThreads(static_cast<int>(threads));
  const rsimage::Image& first = setup.photo;
  const double mp = setup.megapixels();
  const double weight = kAlpha / 255.0;
  const cv::Mat a = as_mat(first), b = as_mat(second);
  cv::Mat cv_out(a.size(), a.type());
  RawFade raw(context, first, second);
  const size_t words = first.pixel_count() / 2;  // two pixels per 64-bit word (an even count here)
  std::vector<uint64_t> stream_out(words);
  const auto* wa = reinterpret_cast<const uint64_t*>(first.pixels.data());
  const auto* wb = reinterpret_cast<const uint64_t*>(second.pixels.data());
  StreamingPool streaming(threads, wa, wb, stream_out.data(), words);
  const int rows = a.rows;

  std::vector<Contender> contenders = {
      {"crossfade", threads, mp, [&] { rsimage::crossfade(context, first, second, {.alpha = kAlpha}); }},
      {"raw setImageAlpha", threads, mp, [&] { raw.fader.forEach_setImageAlpha(raw.out); }},
      {"cv::addWeighted", threads, mp, [&] { cv::addWeighted(a, 1 - weight, b, weight, 0, cv_out); }},
      {"streaming loop (read two, write one; threads kept, stores past the caches)", threads, mp,
       [&] { streaming.run(); }}};
  if (threads > 1)
    contenders.push_back({"cv::addWeighted striped over threads", threads, mp, [&] {
                            on_threads(threads, [&](unsigned t) {
                              const cv::Range band(rows * int(t) / int(threads), rows * int(t + 1) / int(threads));
                              cv::Mat out = cv_out.rowRange(band);
                              cv::addWeighted(a.rowRange(band), 1 - weight, b.rowRange(band), weight, 0, out);
                            });
                          }});
  const auto figures = measure(report, setup, "fade", contenders);
  const std::string on = threads == 1 ? ", 1 thread" : ", all cores";
  report.ratio("fade vs addWeighted" + on, figures[0], figures[2]);
  if (threads > 1) {
    report.ratio("fade vs addWeighted striped" + on, figures[0], figures[4]);
    report.target("fade vs streaming limit" + on, figures[0], figures[3], 0.8);
  } else {
    report.ratio("fade vs streaming limit" + on, figures[0], figures[3]);
  }
  report.ratio("raw launches: fade vs streaming limit" + on, figures[1], figures[3]);
  report.host_over_raw("fade" + on, figures[0], figures[1]);
}

}  // namespace

void bench_fade(const Setup& setup, Report& report) {
  const rsimage::Image second = mirrored(setup.photo);
  {
    rs::Context context(0);
    const rsimage::Image ours = rsimage::crossfade(context, setup.photo, second, {.alpha = kAlpha});
    cv::Mat theirs;
    cv::addWeighted(as_mat(setup.photo), 1 - kAlpha / 255.0, as_mat(second), kAlpha / 255.0, 0, theirs);
    int largest = 0;
    for (size_t i = 0; i < ours.pixel_count(); ++i)
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int((&ours.pixels[i].r)[c]) - int(theirs.data[i * 4 + c])));
    report.note("crossfade against cv::addWeighted: largest difference " + std::to_string(largest) +
                " per component (rounding).");
  }
  fade_on(setup, report, second, 1);
  fade_on(setup, report, second, setup.cores);
}

}  // namespace peers
