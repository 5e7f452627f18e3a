// Drives the built stacksmooth library through the runtime, as a host would: binds an image, sets its
// size and the radius, and launches blur_h over rows or blur_v over columns with a launch input of line
// indices. Shared by the tests and the cross-width dump.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rs/runtime.h"

namespace stacksmooth_test {

// R, G, B, A.
using Pixel = std::array<uint8_t, 4>;

// A width x height pixel image whose rows lie exactly 4 x width bytes apart, as gIn needs.
rs::Allocation make_image(uint32_t width, uint32_t height);

// Copies pixels (row after row) into an image and back.
rs::Allocation image_from(uint32_t width, uint32_t height, std::span<const Pixel> pixels);
std::vector<Pixel> pixels_of(const rs::Allocation& image);

// 0, 1, ..., n - 1.
std::vector<uint32_t> all_lines(uint32_t n);

class Blurrer {
 public:
  explicit Blurrer(rs::Context& context);

  // Launches `kernel` ("blur_h" or "blur_v") over `lines` of image with the given radius; width and
  // height are the image's.
  void blur(std::string_view kernel, const rs::Allocation& image, uint32_t radius,
            std::span<const uint32_t> lines, const rs::LaunchOptions& options = {});

  // Every row, or every column, or rows and then columns.
  void rows(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options = {});
  void columns(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options = {});
  void both(const rs::Allocation& image, uint32_t radius, const rs::LaunchOptions& options = {});

  rs::Script& script() { return script_; }

 private:
  rs::Script script_;
};

}  // namespace stacksmooth_test
