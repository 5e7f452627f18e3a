// Implements rsimage/files/srgb.h over Little CMS. One transform serves every thread: made without its
// one-pixel cache, cmsDoTransform keeps no state between calls.
#include "rsimage/files/srgb.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "rsimage/error.h"
#include "rsimage/printable.h"

namespace rsimage {
namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transform from the colour space of `icc` to sRGB, RGBA bytes both ways.
Transform transform_to_srgb(std::span<const std::byte> icc, std::string_view source) {
  const Profile from(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!from) throw Error(printable(source) + ": its ICC colour profile cannot be read");
  if (cmsGetColorSpace(from.get()) != cmsSigRgbData)
    throw Error(printable(source) + ": its ICC colour profile is not for RGB pixels; it cannot be turned into sRGB");
  const Profile srgb(cmsCreate_sRGBProfile());
  Transform transform(cmsCreateTransform(from.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
  if (!transform) throw Error(printable(source) + ": its ICC colour profile cannot be turned into sRGB");
  return transform;
}

void convert_rows(void* transform, Pixel* pixels, uint32_t width, uint32_t rows) {
  cmsDoTransformLineStride(transform, pixels, pixels, width, rows, width * sizeof(Pixel), width * sizeof(Pixel), 0,
                           0);
}

class SrgbRows : public RowSource {
 public:
  SrgbRows(std::unique_ptr<RowSource> rows, Transform transform)
      : rows_(std::move(rows)), transform_(std::move(transform)) {}
  uint32_t width() const override { return rows_->width(); }
  uint32_t height() const override { return rows_->height(); }
  void read_row(std::span<Pixel> row) override {
    rows_->read_row(row);
    convert_rows(transform_.get(), row.data(), width(), 1);
  }

 private:
  std::unique_ptr<RowSource> rows_;
  Transform transform_;
};

}  // namespace

const std::vector<std::byte>& srgb_profile() {
  static const std::vector<std::byte> bytes = [] {
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size)) throw Error("the sRGB profile cannot be made");
    std::vector<std::byte> profile(size);
    if (!cmsSaveProfileToMem(srgb.get(), profile.data(), &size)) throw Error("the sRGB profile cannot be made");
    // Little CMS stamps the profile with the time it was made: a fixed date instead (2026-01-01, 0:00),
    // so that the same input gives the same file on every run. The profile carries no ID that the date
    // would enter.
    constexpr uint8_t kDate[12] = {0x07, 0xea, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(profile.data() + 24, kDate, sizeof kDate);
    return profile;
  }();
  return bytes;
}

void convert_to_srgb(rs::Context& context, Image& image, Metadata& metadata, std::string_view source) {
  if (metadata.icc.empty()) return;
  const Transform transform = transform_to_srgb(metadata.icc, source);
  require_whole_pixels(image, "convert_to_srgb");
  // Bands of about 64 Ki pixels: enough to pay for a hand-over, many more than threads on a photo.
  const uint32_t band = std::max<uint32_t>(1, (uint32_t{1} << 16) / std::max<uint32_t>(1, image.width));
  const size_t bands = (image.height + band - 1) / band;
  context.parallel(bands, [&](size_t index) {
    const uint32_t first = static_cast<uint32_t>(index) * band;
    const uint32_t count = std::min(band, image.height - first);
    convert_rows(transform.get(), image.pixels.data() + size_t{first} * image.width, image.width, count);
  });
  metadata.icc = srgb_profile();
}

std::unique_ptr<RowSource> srgb_rows(std::unique_ptr<RowSource> rows, Metadata& metadata, std::string_view source) {
  if (metadata.icc.empty()) return rows;
  Transform transform = transform_to_srgb(metadata.icc, source);
  metadata.icc = srgb_profile();
  return std::make_unique<SrgbRows>(std::move(rows), std::move(transform));
}

}  // namespace rsimage
