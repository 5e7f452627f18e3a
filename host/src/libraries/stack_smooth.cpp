// The stacksmooth library's typed class: binds the image, keeps the radius within what the kernels can
// take, and launches the row and column blurs over line indices that fit the bound image.
#include "rsimage/libraries/stack_smooth.h"

#include <cstring>
#include <vector>

#include "libraries/script_checks.h"
#include "rsimage/libraries/script_path.h"

namespace rsimage {

using detail::fail;

StackSmooth::StackSmooth(rs::Context& context) : StackSmooth(context, find_script("stacksmooth")) {}

StackSmooth::StackSmooth(rs::Context& context, const std::filesystem::path& library)
    : script_(detail::load_script(context, library)) {
  detail::runtime_call([&] {
    for (const char* kernel : {"blur_v", "blur_h"}) script_.declare_kernel(kernel, 4, 0, {{"gIn", 4}});
  });
}

void StackSmooth::bind_gIn(const rs::Allocation& allocation) { detail::bind_checked(script_, "gIn", allocation, {4}); }
rs::Allocation StackSmooth::get_gIn() const { return script_.bound("gIn"); }

void StackSmooth::set_width(uint32_t width) { detail::set(script_, "width", width); }
uint32_t StackSmooth::get_width() const { return detail::get<uint32_t>(script_, "width"); }
void StackSmooth::set_height(uint32_t height) { detail::set(script_, "height", height); }
uint32_t StackSmooth::get_height() const { return detail::get<uint32_t>(script_, "height"); }
void StackSmooth::set_radius(uint32_t radius) {
  detail::set_within<uint32_t>(script_, "radius", "radius", radius, 0, kMaxRadius);
}
uint32_t StackSmooth::get_radius() const { return detail::get<uint32_t>(script_, "radius"); }

void StackSmooth::forEach_blur_h(const rs::Allocation& in, const rs::LaunchOptions& options) {
  launch("blur_h", in, options, get_height());
}
void StackSmooth::forEach_blur_v(const rs::Allocation& in, const rs::LaunchOptions& options) {
  launch("blur_v", in, options, get_width());
}

void StackSmooth::launch(std::string_view kernel, const rs::Allocation& in, const rs::LaunchOptions& options,
                         uint32_t line_count) {
  const auto checks = [&](std::string_view call, const detail::Cells& cells) {
    // The library takes gIn as width x height pixels packed row after row from its base.
    const uint64_t width = get_width(), height = get_height();
    if (get_radius() > kMaxRadius) fail(script_, call, "the radius is above 254");
    const rs::Allocation image = detail::require_bound(script_, call, "gIn");
    if (image.height() > 1 && height > 1 && image.stride() != 4 * width)
      fail(script_, call,
           "the rows of gIn lie " + std::to_string(image.stride()) +
               " bytes apart; the blur reads them 4 x width = " + std::to_string(4 * width) + " bytes apart");
    if (uint64_t{image.width()} * image.height() < width * height)
      fail(script_, call,
           "gIn holds " + std::to_string(uint64_t{image.width()} * image.height()) + " pixels; the blur of " +
               detail::extent(width, height) + " reads " + std::to_string(width * height));

    // Each line must exist, and appear once: two cells blurring one line in place would race.
    std::vector<bool> seen(line_count);
    for (uint32_t y = cells.y_begin; y < cells.y_end; ++y) {
      const std::byte* row = in.row(y);
      for (uint32_t x = cells.x_begin; x < cells.x_end; ++x) {
        uint32_t line;
        std::memcpy(&line, row + size_t{x} * 4, 4);
        if (line >= line_count)
          fail(script_, call,
               "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") names line " + std::to_string(line) +
                   "; the image has " + std::to_string(line_count) +
                   (kernel == "blur_h" ? " rows" : " columns"));
        if (seen[line]) fail(script_, call, "line " + std::to_string(line) + " is named by more than one cell");
        seen[line] = true;
      }
    }
  };
  // A cell blurs a whole line in place, each pixel read and written with its stack's sums: about four
  // times what streaming the line's bytes in and out costs.
  rs::LaunchOptions costed = options;
  if (costed.cell_bytes == 0) costed.cell_bytes = uint64_t{32} * (kernel == "blur_h" ? get_width() : get_height());
  detail::launch_checked(script_, kernel, {.in = &in, .what = "the line index input"}, costed, checks);
}

}  // namespace rsimage
