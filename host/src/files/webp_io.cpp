// WebP through libwebp: the file is read whole (its RIFF header gives its length, which must all be
// there before anything is decoded), its metadata chunks taken through the mux API, and the image decoded
// whole into memory, as libwebp decodes only from memory into a whole image.
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/whole_input.h"
#include "rsimage/error.h"
#include "rsimage/files/format_options.h"

namespace rsimage::detail {

namespace {

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// `p`: 1A 00 00 00 gives 26. Each byte is widened to unsigned before its shift, as p[3] << 24
// could overflow an int.
uint32_t little_endian(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends early";
    default: return "unknown error";
  }
}

// The chunk `fourcc` of the mux, when there and no larger than `most`.
std::vector<std::byte> chunk(const WebPMux* mux, const char* fourcc, size_t most) {
  // A missing chunk and one over `most` both come back empty, so such metadata is dropped while
  // the image is still read. The bytes are copied because `data` only points at memory that the
  // mux refers to.
  WebPData data{};
  if (WebPMuxGetChunk(mux, fourcc, &data) != WEBP_MUX_OK || data.size > most) return {};
  const auto* bytes = reinterpret_cast<const std::byte*>(data.bytes);
  return {bytes, bytes + data.size};
}

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using MuxHandle = std::unique_ptr<WebPMux, MuxDeleter>;

// Rows decoded first, into a small block, to show that a lossy image's data decodes at all before the
// whole image is allocated for its claim.
constexpr uint32_t kProbeRows = 16;

// All the work happens in the constructor: read, check, take the metadata, decode. Corrupt data
// therefore throws on opening, and read_row() only copies rows out of whole_.
class WebpRowSource : public RowSource {
 public:
  WebpRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check) : file_(std::move(file)) {
    // Peeking leaves the read position at the first byte, so that read_whole() below returns the
    // header as well.
    const std::span<const uint8_t> head = file_->peek(12);
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
      throw Error(file_->name() + ": truncated WebP: the data ends in its header");
    // The size field counts only what follows it, hence the 8 bytes more. The sum is made in 64
    // bits: a field of 4294967295 gives 4294967303, where 32 bits would wrap to 7.
    const uint64_t length = uint64_t{little_endian(head.data() + 4)} + 8;
    bytes_ = read_whole(*file_, length);
    if (bytes_.size() < length)
      throw Error(file_->name() + ": truncated WebP: the data ends after " + std::to_string(bytes_.size()) +
                  " of its " + std::to_string(length) + " bytes");

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Error(file_->name() + ": libwebp does not match its headers");
    // Reads only the header into config.input, so the size, format and animation flag can be
    // judged before any pixels are allocated.
    const VP8StatusCode status = WebPGetFeatures(bytes_.data(), bytes_.size(), &config.input);
    if (status != VP8_STATUS_OK) fail(status);
    if (config.input.has_animation)
      throw Error(file_->name() + ": an animated WebP; only still images are read");
    width_ = static_cast<uint32_t>(config.input.width);
    height_ = static_cast<uint32_t>(config.input.height);
    check(file_->name(), width_, height_);
    check_decoded_size(file_->name(), width_, height_);
    // Must run while bytes_ still holds the file, as the mux reads from it.
    take_metadata();

    // RGBA byte order lets the decoder write straight into Pixel memory. Marking that memory
    // external keeps libwebp from allocating or freeing it; decode_into() supplies the pointer.
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    // Format 1 is lossy. For 4000 x 3000 pixels the probe takes 256,000 bytes, and only if it
    // decodes are the full 48,000,000 allocated. An image of at most kProbeRows rows is decoded
    // directly.
    if (config.input.format == 1 && height_ > kProbeRows) {
      // A lossy image decodes top down in rows of blocks, each held only while it is made: its first rows
      // are decoded alone first, so that data that does not decode costs no allocation for the claim.
      // (libwebp's lossless decoder allocates the whole image itself, whatever part is asked for.)
      Image probe = Image::uninitialised(width_, kProbeRows);
      // The crop's left and top stay 0, so these are the top rows. The same config serves the full
      // decode, so cropping must be switched off again after the probe, or whole_ would get only
      // its first 16 rows.
      config.options.use_cropping = 1;
      config.options.crop_width = static_cast<int>(width_);
      config.options.crop_height = kProbeRows;
      decode_into(config, probe);
      config.options.use_cropping = 0;
    }
    whole_ = Image::uninitialised(width_, height_);  // the decoder writes every row
    decode_into(config, whole_);
    bytes_ = {};
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Metadata metadata() const override { return metadata_; }
  // Points at the next unread row, so it moves on with each read_row(); after the last row it is
  // one past the end. Widening next_ first keeps the product out of 32 bits.
  const Pixel* rows_in_memory() const override { return whole_.pixels.data() + size_t{next_} * width_; }

  void read_row(std::span<Pixel> row) override {
    // Both checks come before next_ moves, so a call that throws uses up no row.
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    const auto source = whole_.row(next_++);
    std::copy(source.begin(), source.end(), row.begin());
  }

 private:
  // Points the decoder at the image's own pixels; stride and size are in bytes. The image must
  // already have its full size, since the decoder writes into it and never grows it.
  void decode_into(WebPDecoderConfig& config, Image& image) {
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(image.pixels.data());
    config.output.u.RGBA.stride = static_cast<int>(image.width * 4);
    config.output.u.RGBA.size = image.pixels.size() * sizeof(Pixel);
    const VP8StatusCode status = WebPDecode(bytes_.data(), bytes_.size(), &config);
    // Runs before the status is looked at, so that a throw does not skip it. The image's pixels
    // survive it because they are marked as external memory.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) fail(status);
  }

  void take_metadata() {
    // With 0 as its second argument the mux refers to bytes_ instead of copying it, so the handle
    // must not outlive that buffer. A null mux leaves the metadata empty and the decoding goes on.
    const WebPData data{bytes_.data(), bytes_.size()};
    const MuxHandle mux(WebPMuxCreate(&data, 0));
    if (!mux) return;  // a simple file without chunks of its own, or one the mux cannot follow
    metadata_.exif = chunk(mux.get(), "EXIF", kMaxExifBytes);
    metadata_.xmp = chunk(mux.get(), "XMP ", kMaxXmpBytes);
    metadata_.icc = chunk(mux.get(), "ICCP", kMaxIccBytes);
    // Some writers put the JPEG segment's "Exif\0\0" header before the block.
    if (metadata_.exif.size() > 6 && std::memcmp(metadata_.exif.data(), "Exif\0\0", 6) == 0)
      metadata_.exif.erase(metadata_.exif.begin(), metadata_.exif.begin() + 6);
  }

  [[noreturn]] void fail(VP8StatusCode status) const {
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) throw Error(file_->name() + ": truncated WebP: the data ends early");
    throw Error(file_->name() + ": corrupt WebP: " + status_text(status));
  }

  // Kept after the data is read because error messages still take the name from it.
  std::unique_ptr<InputFile> file_;
  std::vector<uint8_t> bytes_;
  uint32_t width_ = 0, height_ = 0, next_ = 0;
  Image whole_;
  Metadata metadata_;
};

// Reached by on_progress() through the picture's user_data. An exception from the callback is
// parked in `failure`, since it must not unwind through libwebp's C frames.
struct Encoding {
  const Progress* progress = nullptr;
  std::exception_ptr failure;
};

// Returning 0 makes WebPEncode() stop and fail; write_webp() then finds `failure` set and rethrows
// it.
int on_progress(int percent, const WebPPicture* picture) {
  auto* encoding = static_cast<Encoding*>(picture->user_data);
  try {
    // Clamped before the cast, as a negative percent would turn into a huge unsigned number.
    if (*encoding->progress) (*encoding->progress)(static_cast<uint64_t>(std::clamp(percent, 0, 100)), 100);
    return 1;
  } catch (...) {
    encoding->failure = std::current_exception();
    return 0;
  }
}

// An abort by the progress callback does not get this far, because write_webp() rethrows its
// exception first.
const char* encoding_error(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "the first partition is too large (try a lower quality)";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "a partition is too large";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad dimensions";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GiB";
    default: return "the encoder failed";
  }
}

// Initialises both structs at once, so the destructor can free them on each way out of
// write_webp(), throws included. The picture is given a pointer to `writer`, so a guard in use
// must stay where it is.
struct PictureGuard {
  WebPPicture picture;
  WebPMemoryWriter writer;
  PictureGuard() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~PictureGuard() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
};

}  // namespace

std::unique_ptr<RowSource> open_webp_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<WebpRowSource>(std::move(file), check);
}

}  // namespace rsimage::detail

namespace rsimage {

void write_webp(ByteSink& sink, const Image& image, const WebpOptions& options, const Metadata& metadata,
                const Progress& progress, const char* name) {
  using namespace detail;
  // The import below reads width * height pixels through a raw pointer, so the vector must really
  // hold that many.
  require_whole_pixels(image, "write_webp");
  const std::string target(name);
  if (image.pixel_count() == 0) throw Error(target + ": a WebP image needs at least one pixel");
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide)
    throw Error(target + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is too large for WebP (at most " + std::to_string(kMaxWebpSide) + " on a side)");
  if (options.quality < 0 || options.quality > 100)
    throw Error(target + ": WebP quality " + std::to_string(options.quality) + " is out of range (0 to 100)");
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw Error(target + ": libwebp does not match its headers");
  config.quality = static_cast<float>(options.quality);
  config.lossless = options.lossless ? 1 : 0;
  config.exact = options.lossless ? 1 : 0;  // the colour under transparent pixels kept too
  bool opaque = true;
  // A single pixel with alpha 254 is enough to choose the RGBA import; otherwise the RGBX one
  // ignores the fourth byte and no alpha is encoded.
  for (const Pixel& p : image.pixels) opaque = opaque && p.a == 255;

  PictureGuard guard;
  Encoding encoding{&progress, {}};
  WebPPicture& picture = guard.picture;
  // Has to be set before the import, which converts to ARGB or YUV according to it. Lossless needs
  // ARGB, as the conversion to YUV already loses colour.
  picture.use_argb = options.lossless ? 1 : 0;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // The encoder's output gathers in guard.writer, so a failed encode has sent nothing to the sink.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &guard.writer;
  picture.progress_hook = on_progress;
  picture.user_data = &encoding;
  const auto* rgba = reinterpret_cast<const uint8_t*>(image.pixels.data());
  const int stride = static_cast<int>(image.width * 4);
  if (!(opaque ? WebPPictureImportRGBX(&picture, rgba, stride) : WebPPictureImportRGBA(&picture, rgba, stride)))
    throw Error(target + ": out of memory for the WebP encoder");
  if (!WebPEncode(&config, &picture)) {
    if (encoding.failure) std::rethrow_exception(encoding.failure);
    throw Error(target + ": cannot write WebP: " + encoding_error(picture.error_code));
  }

  const WebPData stream{guard.writer.mem, guard.writer.size};
  if (metadata.empty()) {
    sink.write(std::as_bytes(std::span(stream.bytes, stream.size)));
    return;
  }
  // The mux only refers to the encoded stream, which `guard` keeps alive until the function ends.
  const MuxHandle mux(WebPMuxCreate(&stream, 0));
  if (!mux) throw Error(target + ": out of memory for the WebP container");
  const auto set = [&](const char* fourcc, const std::vector<std::byte>& bytes) {
    if (bytes.empty()) return;
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    // The last argument makes the mux take its own copy of the chunk.
    if (WebPMuxSetChunk(mux.get(), fourcc, &data, 1) != WEBP_MUX_OK)
      throw Error(target + ": cannot add the " + fourcc + " chunk to the WebP");
  };
  set("ICCP", metadata.icc);
  set("EXIF", metadata.exif);
  set("XMP ", metadata.xmp);
  WebPData assembled{};
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
    throw Error(target + ": cannot assemble the WebP with its metadata");
  // Frees the assembled file even when sink.write() throws.
  struct Clear {
    WebPData* data;
    ~Clear() { WebPDataClear(data); }
  } clear{&assembled};
  sink.write(std::as_bytes(std::span(assembled.bytes, assembled.size)));
}

}  // namespace rsimage
