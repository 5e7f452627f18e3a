/*
 * Copies pixels into images and launches blur kernels on them in place. Each blur call builds a
 * fresh index allocation, binds the image and sets the size and radius before launching, so no
 * call relies on settings left by an earlier one.
 */
#include "support/blur_driver.h"

#include <cstring>

#include "support/test_support.h"

namespace stacksmooth_test {

rs::Allocation make_image(uint32_t width, uint32_t height) {
  return rs::Allocation::create_2d(sizeof(Pixel), width, height, sizeof(Pixel) * width);
}

rs::Allocation image_from(uint32_t width, uint32_t height, std::span<const Pixel> pixels) {
  rs::Allocation image = make_image(width, height);
  // The span's size decides how much is copied, so it must not exceed width * height pixels.
  std::memcpy(image.data(), pixels.data(), pixels.size_bytes());
  return image;
}

std::vector<Pixel> pixels_of(const rs::Allocation& image) {
  std::vector<Pixel> pixels(static_cast<size_t>(image.width()) * image.height());
  // One copy covers the image only because its rows have no padding, as make_image lays them out.
  std::memcpy(pixels.data(), image.data(), pixels.size() * sizeof(Pixel));
  return pixels;
}

std::vector<uint32_t> all_lines(uint32_t n) {
  std::vector<uint32_t> lines(n);
  for (uint32_t i = 0; i < n; ++i) lines[i] = i;
  return lines;
}

Blurrer::Blurrer(rs::Context& context)
    : script_(rs::Script::load(context, rs_test::library("stacksmooth"))) {}

void Blurrer::blur(std::string_view kernel, const rs::Allocation& image, uint32_t radius,
                   std::span<const uint32_t> lines, const rs::LaunchOptions& options) {
  // The launch has one cell per listed line: {2, 5} gives two cells, holding 2 and 5.
  rs::Allocation indices = rs::Allocation::create_1d(sizeof(uint32_t), static_cast<uint32_t>(lines.size()));
  std::memcpy(indices.data(), lines.data(), lines.size_bytes());
  script_.bind("gIn", image);
  script_.set<uint32_t>("width", image.width());
  script_.set<uint32_t>("height", image.height());
  script_.set<uint32_t>("radius", radius);
  script_.launch(kernel, &indices, nullptr, options);
}

void Blurrer::rows(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options) {
  blur("blur_h", image, radius, all_lines(image.height()), options);
}

void Blurrer::columns(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options) {
  blur("blur_v", image, radius, all_lines(image.width()), options);
}

void Blurrer::both(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options) {
  // Rows must finish first, since columns then blurs their result in the same image.
  rows(image, radius, options);
  columns(image, radius, options);
}

}  // namespace stacksmooth_test
