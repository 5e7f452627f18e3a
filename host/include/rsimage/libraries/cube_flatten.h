// Library class, for code that drives the libraries itself as on the device (applications call the
// operations instead).
//
// CubeFlatten: the typed interface of the cube flattening library (libcubeflatten.so).
//
// root writes, for each cell (x, y), the cube entry of linear index y * w + x, read from rsAllocationIn in
// the tiled layout. Before a launch the class checks that rsAllocationIn is bound, holds 4-byte elements
// and covers every element the launch reads, that w is not 0 and the launch at most w wide, that every
// linear index stays below 262144, and that the output is not rsAllocationIn.
//
// The object has an instance of the library of its own while it lives: one the context keeps idle, as a
// fresh load leaves it, or a new load; it goes back to the context when the object goes (rs::Script::take).
#pragma once

#include <cstdint>
#include <filesystem>

#include "rs/runtime.h"

namespace rsimage {

class CubeFlatten {
 public:
  explicit CubeFlatten(rs::Context& context);
  CubeFlatten(rs::Context& context, const std::filesystem::path& library);

  void bind_rsAllocationIn(const rs::Allocation& allocation);
  void bind_rsAllocationOut(const rs::Allocation& allocation);  // only held, never read or written
  rs::Allocation get_rsAllocationIn() const;
  rs::Allocation get_rsAllocationOut() const;
  void set_w(uint32_t w);  // not 0; 512 for the tiled layout
  uint32_t get_w() const;
  void set_h(int32_t h);   // read by no kernel
  int32_t get_h() const;

  void forEach_root(const rs::Allocation& out, const rs::LaunchOptions& options = {});

 private:
  rs::Script script_;
};

}  // namespace rsimage
