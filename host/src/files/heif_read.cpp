// HEIF (HEIC and AVIF) through libheif, read only: the file is read whole (libheif parses from memory),
// the primary image's size is checked before it is decoded, and the image is decoded whole, as libheif
// decodes, and let go of once copied out. EXIF and XMP come from the image's metadata items, the colour
// profile from its ICC colour property (an nclx colour description carries no profile). The rows are
// upright (libheif applies the file's rotation and mirroring), so the EXIF orientation is set to 1.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/whole_input.h"
#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

struct Releaser {
  void operator()(heif_context* p) const { heif_context_free(p); }
  void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
  void operator()(heif_image* p) const { heif_image_release(p); }
  void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
};
using ContextHandle = std::unique_ptr<heif_context, Releaser>;
using ImageHandle = std::unique_ptr<heif_image_handle, Releaser>;
using DecodedImage = std::unique_ptr<heif_image, Releaser>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, Releaser>;

// The first metadata item of `type` (and, when given, `content_type`), no larger than `most`.
std::vector<std::byte> metadata_item(const heif_image_handle* handle, const char* type, const char* content_type,
                                     size_t most) {
  heif_item_id ids[16];
  const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids, 16);
  for (int i = 0; i < count; ++i) {
    if (content_type) {
      const char* found = heif_image_handle_get_metadata_content_type(handle, ids[i]);
      if (!found || std::strcmp(found, content_type) != 0) continue;
    }
    const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
    if (size == 0 || size > most + 10) continue;
    std::vector<std::byte> bytes(size);
    if (heif_image_handle_get_metadata(handle, ids[i], bytes.data()).code != heif_error_Ok) continue;
    return bytes;
  }
  return {};
}

// A HEIF EXIF item starts with the offset (4 bytes, big-endian) from its end to the TIFF header; some
// writers put the JPEG segment's "Exif\0\0" there.
std::vector<std::byte> exif_block(std::vector<std::byte> item) {
  if (item.size() < 4) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(item.data());
  const uint64_t offset = 4 + (uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3]);
  if (offset >= item.size()) return {};
  item.erase(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(offset));
  if (item.size() > 6 && std::memcmp(item.data(), "Exif\0\0", 6) == 0) item.erase(item.begin(), item.begin() + 6);
  if (item.size() < 8 || item.size() > kMaxExifBytes) return {};
  if (std::memcmp(item.data(), "II*\0", 4) != 0 && std::memcmp(item.data(), "MM\0*", 4) != 0) return {};
  return item;
}

class HeifRowSource : public RowSource {
 public:
  HeifRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check) : file_(std::move(file)) {
    const std::vector<uint8_t> bytes = read_whole(*file_, UINT64_MAX);
    const ContextHandle context(heif_context_alloc());
    if (!context) throw Error(file_->name() + ": out of memory for libheif");
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxSide));
    require(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr));
    heif_image_handle* primary = nullptr;
    require(heif_context_get_primary_image_handle(context.get(), &primary));
    const ImageHandle handle(primary);
    const int claimed_width = heif_image_handle_get_width(handle.get());
    const int claimed_height = heif_image_handle_get_height(handle.get());
    if (claimed_width <= 0 || claimed_height <= 0) throw Error(file_->name() + ": corrupt HEIF: no image size");
    check(file_->name(), static_cast<uint64_t>(claimed_width), static_cast<uint64_t>(claimed_height));
    check_decoded_size(file_->name(), static_cast<uint64_t>(claimed_width), static_cast<uint64_t>(claimed_height));

    metadata_.exif = exif_block(metadata_item(handle.get(), "Exif", nullptr, kMaxExifBytes));
    // libheif turns the pixels as the file's transformations say (the HEIF way to store an orientation),
    // so the rows come upright: an EXIF orientation, which HEIF readers ignore, would turn them again.
    set_exif_orientation(metadata_.exif, 1);
    metadata_.xmp = metadata_item(handle.get(), "mime", "application/rdf+xml", kMaxXmpBytes);
    if (metadata_.xmp.size() > kMaxXmpBytes) metadata_.xmp.clear();
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
      const size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
      if (size > 0 && size <= kMaxIccBytes) {
        metadata_.icc.resize(size);
        if (heif_image_handle_get_raw_color_profile(handle.get(), metadata_.icc.data()).code != heif_error_Ok)
          metadata_.icc.clear();
      }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const DecodingOptions options(heif_decoding_options_alloc());
    heif_image* decoded_image = nullptr;
    require(heif_decode_image(handle.get(), &decoded_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
    const DecodedImage decoded(decoded_image);
    width_ = static_cast<uint32_t>(heif_image_get_width(decoded.get(), heif_channel_interleaved));
    height_ = static_cast<uint32_t>(heif_image_get_height(decoded.get(), heif_channel_interleaved));
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const size_t channels = alpha ? 4 : 3;
    if (!plane || width_ == 0 || height_ == 0 || uint64_t{width_} * height_ != uint64_t(claimed_width) * claimed_height ||
        stride < 0 || size_t(stride) < width_ * channels ||
        heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8)
      throw Error(file_->name() + ": corrupt HEIF: the decoded image does not match its header");
    whole_ = Image::uninitialised(width_, height_);  // every row is copied into it
    for (uint32_t y = 0; y < height_; ++y) {
      const uint8_t* in = plane + size_t{y} * size_t(stride);
      const std::span<Pixel> row = whole_.row(y);
      if (alpha) {
        std::memcpy(row.data(), in, size_t{width_} * 4);
      } else {
        for (uint32_t x = 0; x < width_; ++x, in += 3) row[x] = {in[0], in[1], in[2], 255};
      }
    }
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Metadata metadata() const override { return metadata_; }
  const Pixel* rows_in_memory() const override { return whole_.pixels.data() + size_t{next_} * width_; }

  void read_row(std::span<Pixel> row) override {
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    const auto source = whole_.row(next_++);
    std::copy(source.begin(), source.end(), row.begin());
  }

 private:
  void require(const heif_error& error) const {
    if (error.code == heif_error_Ok) return;
    const std::string text = error.message ? error.message : "unknown error";
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype ||
        error.subcode == heif_suberror_Unsupported_codec)
      throw Error(file_->name() + ": unsupported HEIF: " + text +
                  " (this build of libheif has no decoder for it)");
    if (error.subcode == heif_suberror_End_of_data) throw Error(file_->name() + ": truncated HEIF: " + text);
    throw Error(file_->name() + ": corrupt HEIF: " + text);
  }

  std::unique_ptr<InputFile> file_;
  uint32_t width_ = 0, height_ = 0, next_ = 0;
  Image whole_;
  Metadata metadata_;
};

}  // namespace

std::unique_ptr<RowSource> open_heif_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<HeifRowSource>(std::move(file), check);
}

bool is_heif_brand(std::span<const uint8_t> start) {
  if (start.size() < 12 || std::memcmp(start.data() + 4, "ftyp", 4) != 0) return false;
  static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                            "mif1", "msf1", "avif", "avis"};
  return std::any_of(std::begin(kBrands), std::end(kBrands),
                     [&](const char* brand) { return std::memcmp(start.data() + 8, brand, 4) == 0; });
}

}  // namespace rsimage::detail
