// Library class, for code that drives the libraries itself as on the device (applications call the
// operations instead).
//
// CrossFade: the typed interface of the cross-fade library (libcrossfade.so).
//
// setImageAlpha mixes, per cell, the pixel of rsAllocationIn with that of rsAllocationOut (a second source
// despite its name) and writes the result to the launch output. Before a launch the class checks that
// both handles are bound, hold 4-byte pixels and cover the launch.
//
// The object has an instance of the library of its own while it lives: one the context keeps idle, as a
// fresh load leaves it, or a new load; it goes back to the context when the object goes (rs::Script::take).
#pragma once

#include <cstdint>
#include <filesystem>

#include "rs/runtime.h"

namespace rsimage {

class CrossFade {
 public:
  explicit CrossFade(rs::Context& context);
  CrossFade(rs::Context& context, const std::filesystem::path& library);

  void bind_rsAllocationIn(const rs::Allocation& allocation);
  void bind_rsAllocationOut(const rs::Allocation& allocation);
  rs::Allocation get_rsAllocationIn() const;
  rs::Allocation get_rsAllocationOut() const;
  // Weight of the second source in 255ths, 0..255.
  void set_alpha(int32_t alpha);
  int32_t get_alpha() const;

  void forEach_setImageAlpha(const rs::Allocation& out, const rs::LaunchOptions& options = {});

 private:
  rs::Script script_;
};

}  // namespace rsimage
