// Library class, for code that drives the libraries itself as on the device (applications call the
// operations instead).
//
// CubeGrade: the typed interface of the colour cube grading library (libcubegrade.so).
//
// Both kernels read the source pixel of their cell from rsAllocationIn and cube entries from
// rsAllocationLut, a 512 x 512 cube in the tiled layout, and write the graded pixel to the launch output.
// Before a launch the class checks that both handles are bound and hold 4-byte pixels, that
// rsAllocationIn covers the launch and rsAllocationLut the whole cube, and that the output is not the
// cube (it may be the source).
//
// The object has an instance of the library of its own while it lives: one the context keeps idle, as a
// fresh load leaves it, or a new load; it goes back to the context when the object goes (rs::Script::take).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "rs/runtime.h"

namespace rsimage {

class CubeGrade {
 public:
  explicit CubeGrade(rs::Context& context);
  CubeGrade(rs::Context& context, const std::filesystem::path& library);

  void bind_rsAllocationIn(const rs::Allocation& allocation);
  void bind_rsAllocationLut(const rs::Allocation& allocation);
  rs::Allocation get_rsAllocationIn() const;
  rs::Allocation get_rsAllocationLut() const;
  // The intensity, 0..255: the cube's colour enters with weight (alpha + 1) / 256.
  void set_alpha(int32_t alpha);
  int32_t get_alpha() const;

  // Blends the two cube entries on either side of the pixel's blue value.
  void forEach_root(const rs::Allocation& out, const rs::LaunchOptions& options = {});
  // Takes the single entry at the pixel's levels.
  void forEach_approximated(const rs::Allocation& out, const rs::LaunchOptions& options = {});

 private:
  void launch(std::string_view kernel, const rs::Allocation& out, const rs::LaunchOptions& options);

  rs::Script script_;
};

}  // namespace rsimage
