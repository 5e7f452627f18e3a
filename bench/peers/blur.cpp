// Blur: stack_blur against OpenCV. At radius 10 the peer is cv::GaussianBlur with a 21 x 21 kernel and
// sigma 0 (OpenCV derives 3.5 from the size; its cost depends on the size, not on sigma); at radii 1, 2,
// 5, 10 and 25 the peer is the box filter cv::blur of size 2r + 1, which OpenCV runs on one thread: on all
// cores it is also striped over as many threads of our own (each band of rows reads the rows around it
// from the whole image, so the stripes give the whole image's result), and the targets use that. The photo is opaque, so the host's
// premultiplication (straight alpha, the default) leaves it unchanged. The raw launches blur a prepared
// allocation in place, rows then columns, as stack_blur does, without its copies in and out; stack_blur
// given its image to keep (the overload that takes an rvalue, as the tool calls it) blurs in place too.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <numeric>

#include "setup.h"

namespace peers {

namespace {

constexpr uint32_t kRadii[] = {1, 2, 5, 10, 25};
constexpr uint32_t kGaussRadius = 10;

rs::Allocation line_indexes(uint32_t count) {
  rs::Allocation lines = rs::Allocation::create_1d(4, count);
  auto* values = reinterpret_cast<uint32_t*>(lines.data());
  std::iota(values, values + count, 0u);
  return lines;
}

// The library driven directly: one image in an allocation and the line lists, made once.
struct RawBlur {
  rs::Allocation pixels, rows, columns;
  rsimage::StackSmooth blur;

  RawBlur(rs::Context& context, const rsimage::Image& photo)
      : pixels(rs::Allocation::create_2d(4, photo.width, photo.height)), rows(line_indexes(photo.height)),
        columns(line_indexes(photo.width)), blur(context) {
    std::memcpy(pixels.data(), photo.pixels.data(), photo.pixel_count() * 4);
    blur.bind_gIn(pixels);
    blur.set_width(photo.width);
    blur.set_height(photo.height);
  }
  void run(uint32_t radius) {
    blur.set_radius(radius);
    blur.forEach_blur_h(rows);
    blur.forEach_blur_v(columns);
  }
};

constexpr size_t kEach = 4;  // contenders per radius: host call, raw launches, in place, box filter

void blur_on(const Setup& setup, Report& report, unsigned threads) {
  rs::Context context(threads);
  cv::setNumThreads(static_cast<int>(threads));
  const rsimage::Image& photo = setup.photo;
  const double mp = setup.megapixels();
  const cv::Mat source(static_cast<int>(photo.height), static_cast<int>(photo.width), CV_8UC4,
                       const_cast<rsimage::Pixel*>(photo.pixels.data()));
  cv::Mat gauss_out, box_out, striped_out(source.size(), source.type());
  RawBlur raw(context, photo);
  rsimage::Image handed_over = photo;  // blurred again and again where it is, as raw's allocation is

  std::vector<Contender> contenders;
  for (uint32_t r : kRadii) {
    const std::string radius = std::to_string(r), size = std::to_string(2 * r + 1);
    contenders.push_back({"stack_blur r=" + radius, threads, mp,
                          [&, r] { rsimage::stack_blur(context, photo, rsimage::BlurOptions{.radius = r}); }});
    contenders.push_back({"raw blur_h + blur_v r=" + radius, threads, mp, [&, r] { raw.run(r); }});
    contenders.push_back({"stack_blur in place r=" + radius, threads, mp, [&, r] {
                            handed_over = rsimage::stack_blur(context, std::move(handed_over), {.radius = r});
                          }});
    contenders.push_back({"cv::blur " + size + "x" + size, threads, mp, [&, r] {
                            const int k = static_cast<int>(2 * r + 1);
                            cv::blur(source, box_out, cv::Size(k, k));
                          }});
  }
  if (threads > 1)
    for (uint32_t r : kRadii) {
      const std::string size = std::to_string(2 * r + 1);
      contenders.push_back({"cv::blur " + size + "x" + size + " striped over threads", threads, mp, [&, r] {
                              const int k = static_cast<int>(2 * r + 1), rows = source.rows;
                              on_threads(threads, [&](unsigned t) {
                                const cv::Range band(rows * int(t) / int(threads), rows * int(t + 1) / int(threads));
                                cv::Mat out = striped_out.rowRange(band);
                                cv::blur(source.rowRange(band), out, cv::Size(k, k));
                              });
                            }});
    }
  const int gauss = 2 * kGaussRadius + 1;
  contenders.push_back({"cv::GaussianBlur 21x21 sigma 0", threads, mp,
                        [&] { cv::GaussianBlur(source, gauss_out, cv::Size(gauss, gauss), 0); }});
  const auto figures = measure(report, setup, "blur", contenders);
  const size_t gaussian = kEach * std::size(kRadii) + (threads > 1 ? std::size(kRadii) : 0);

  const std::string on = threads == 1 ? ", 1 thread" : ", all cores";
  for (size_t i = 0; i < std::size(kRadii); ++i) {
    const std::string radius = std::to_string(kRadii[i]);
    const size_t host = figures[kEach * i], raw_launches = figures[kEach * i + 1],
                 in_place = figures[kEach * i + 2], box = figures[kEach * i + 3];
    const size_t striped = threads > 1 ? figures[kEach * std::size(kRadii) + i] : box;
    if (kRadii[i] == kGaussRadius) {
      report.target("blur r=10 vs GaussianBlur 21x21" + on, host, figures[gaussian], 1.0);
      report.ratio("raw launches: blur r=10 vs GaussianBlur 21x21" + on, raw_launches, figures[gaussian]);
    }
    if (threads == 1) {
      report.ratio("blur r=" + radius + " vs box" + on, host, box);
    } else {
      report.target("blur r=" + radius + " vs box striped over threads" + on, host, striped, 0.8);
      report.ratio("blur r=" + radius + " vs box on OpenCV's one thread" + on, host, box);
    }
    report.ratio("raw launches: blur r=" + radius + " vs box" + (threads > 1 ? " striped" : "") + on, raw_launches,
                 striped);
    report.host_over_raw("blur r=" + radius + on, host, raw_launches);
    report.host_over_raw("blur r=" + radius + ", image handed over" + on, in_place, raw_launches);
  }
}

}  // namespace

void bench_blur(const Setup& setup, Report& report) {
  blur_on(setup, report, 1);
  blur_on(setup, report, setup.cores);
}

}  // namespace peers
