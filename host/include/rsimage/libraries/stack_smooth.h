// Library class, for code that drives the libraries itself as on the device (applications call the
// operations instead).
//
// StackSmooth: the typed interface of the stack blur library (libstacksmooth.so).
//
// The library blurs gIn in place, one line per cell, reading it as width x height pixels packed row after
// row. Before a launch the class checks that gIn is bound, holds 4-byte pixels laid out exactly so and at
// least width x height of them, that the radius lies in 0..254, and that every line index of the launch
// names an existing line and names it once (two cells blurring one line would race).
//
// The object has an instance of the library of its own while it lives: one the context keeps idle, as a
// fresh load leaves it, or a new load; it goes back to the context when the object goes (rs::Script::take).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "rs/runtime.h"

namespace rsimage {

class StackSmooth {
 public:
  static constexpr uint32_t kMaxRadius = 254;

  explicit StackSmooth(rs::Context& context);
  StackSmooth(rs::Context& context, const std::filesystem::path& library);

  void bind_gIn(const rs::Allocation& allocation);
  rs::Allocation get_gIn() const;
  void set_width(uint32_t width);
  uint32_t get_width() const;
  void set_height(uint32_t height);
  uint32_t get_height() const;
  void set_radius(uint32_t radius);  // 0..254
  uint32_t get_radius() const;

  // `in` holds one unsigned 32-bit line index per cell: rows (below height) for blur_h, columns (below
  // width) for blur_v.
  void forEach_blur_h(const rs::Allocation& in, const rs::LaunchOptions& options = {});
  void forEach_blur_v(const rs::Allocation& in, const rs::LaunchOptions& options = {});

 private:
  void launch(std::string_view kernel, const rs::Allocation& in, const rs::LaunchOptions& options,
              uint32_t line_count);

  rs::Script script_;
};

}  // namespace rsimage
