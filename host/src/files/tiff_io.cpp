// TIFF through libtiff. The reader opens a regular file in place (libtiff seeks about it) and a stream
// read whole into memory; before any row is decoded it checks that the strips or tiles lie within the data
// and that their bytes can decompress to the image claimed. Baseline 8-bit gray and RGB in strips,
// the common photo layouts, are decoded row by row as they are read; every other layout libtiff knows
// (16-bit samples, tiles, planes, palettes, CMYK, YCbCr, bilevel) goes through its RGBA interface a
// strip or a row of tiles at a time. The writer builds the file in memory, as libtiff seeks back to
// link the directory, and hands it to the sink at the end.
#include <sys/mman.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/whole_input.h"
#include "rsimage/error.h"
#include "rsimage/files/format_options.h"

namespace rsimage::detail {

namespace {

// The bytes libtiff reads or writes: a regular file in place, or a buffer in memory. What is read is
// also mapped for libtiff (a regular file into memory, as pages are touched; a stream's buffer as it
// is), which reads strips and tiles from the map: its copying reads of uncompressed 16-bit tiles
// refuse valid files.
struct TiffStream {
  InputFile* file = nullptr;   // read in place when set
  std::vector<uint8_t> bytes;  // otherwise: the stream read whole, or the file being written
  uint64_t size = 0, position = 0;
  std::string message;         // the first error libtiff reported
  void* mapping = nullptr;     // of a regular file: its first mapped_bytes bytes
  size_t mapped_bytes = 0;
  const uint8_t* mapped = nullptr;  // the data, where it is mapped

  ~TiffStream() {
    if (mapping) munmap(mapping, mapped_bytes);
  }
};

TiffStream* stream_of(thandle_t handle) { return static_cast<TiffStream*>(handle); }

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream* s = stream_of(handle);
  if (size <= 0) return 0;
  size_t got = 0;
  if (s->file) {
    try {
      got = s->file->read_at(s->position, buffer, static_cast<size_t>(size));
    } catch (const std::exception& error) {
      if (s->message.empty()) s->message = error.what();
      return -1;
    }
  } else if (s->position < s->bytes.size()) {
    got = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), s->bytes.size() - s->position));
    std::memcpy(buffer, s->bytes.data() + s->position, got);
  }
  s->position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStream* s = stream_of(handle);
  if (size <= 0) return 0;
  try {
    const uint64_t end = s->position + static_cast<uint64_t>(size);
    if (end > s->bytes.size()) s->bytes.resize(static_cast<size_t>(end));
    std::memcpy(s->bytes.data() + s->position, buffer, static_cast<size_t>(size));
    s->position = end;
    s->size = std::max<uint64_t>(s->size, end);
  } catch (const std::exception&) {
    if (s->message.empty()) s->message = "out of memory";
    return -1;
  }
  return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  TiffStream* s = stream_of(handle);
  const uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : 0;
  s->position = base + offset;
  return s->position;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return stream_of(handle)->size; }
int map_proc(thandle_t handle, void** base, toff_t* size) {
  const TiffStream* s = stream_of(handle);
  if (!s->mapped) return 0;
  *base = const_cast<uint8_t*>(s->mapped);
  *size = s->size;
  return 1;
}
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* s = static_cast<TiffStream*>(user);
  if (s->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    s->message = text;
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle open_tiff(const std::string& name, const char* mode, TiffStream& stream) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) throw Error(name + ": out of memory for libtiff");
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &stream);
  TIFF* tif = TIFFClientOpenExt(name.c_str(), mode, &stream, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

// The most bytes of image data that one byte of a strip can decompress to with each compression: deflate
// inflates 258 bytes from two bits at best (1032 to one), an LZW code of 9 to 12 bits stands for at most
// 4096 bytes, a PackBits pair for 128. Other compressions (JPEG, the newer ones) are given a bound no
// photo comes near.
uint64_t most_expansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZW: return 4096;
    default: return 1u << 16;
  }
}

template <typename T>
T field(TIFF* tif, ttag_t tag, T fallback) {
  T value = fallback;
  return TIFFGetField(tif, tag, &value) ? value : fallback;
}

std::vector<std::byte> blob(TIFF* tif, ttag_t tag, size_t most) {
  uint32_t count = 0;
  const void* data = nullptr;
  if (!TIFFGetField(tif, tag, &count, &data) || !data || count == 0 || count > most) return {};
  const auto* bytes = static_cast<const std::byte*>(data);
  return {bytes, bytes + count};
}

// An EXIF block of one directory holding the orientation alone: what a TIFF's orientation tag (the same
// tag, with the same values) tells a reader of the metadata.
std::vector<std::byte> orientation_block(uint16_t orientation) {
  const uint8_t bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first directory at 8
                           1, 0,                          // one entry
                           0x12, 0x01, 3, 0, 1, 0, 0, 0,  // orientation, SHORT, one value
                           static_cast<uint8_t>(orientation), 0, 0, 0,
                           0, 0, 0, 0};  // no next directory
  const auto* p = reinterpret_cast<const std::byte*>(bytes);
  return {p, p + sizeof bytes};
}

uint8_t unpremultiplied(uint32_t c, uint32_t a) {
  return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

class TiffRowSource : public RowSource {
 public:
  TiffRowSource(std::unique_ptr<InputFile> file, const ClaimCheck& check) : file_(std::move(file)) {
    if (const std::optional<uint64_t> left = file_->remaining()) {
      stream_.file = file_.get();
      stream_.size = *left;
      const uint64_t end = file_->start() + *left;
      if (*left > 0 && end <= SIZE_MAX) {
        void* mapping = mmap(nullptr, static_cast<size_t>(end), PROT_READ, MAP_PRIVATE, file_->descriptor(), 0);
        if (mapping != MAP_FAILED) {
          stream_.mapping = mapping;
          stream_.mapped_bytes = static_cast<size_t>(end);
          stream_.mapped = static_cast<const uint8_t*>(mapping) + file_->start();
        }
      }
    } else {
      stream_.bytes = read_whole(*file_, UINT64_MAX);
      stream_.size = stream_.bytes.size();
      stream_.mapped = stream_.bytes.data();
    }
    tif_ = open_tiff(file_->name(), "r", stream_);
    if (!tif_) fail("cannot read its header");
    TIFF* tif = tif_.get();
    width_ = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    height_ = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    if (width_ == 0 || height_ == 0) fail("no image size");
    if (width_ > kMaxSide || height_ > kMaxSide)
      throw Error(file_->name() + ": image too large: " + std::to_string(width_) + " x " + std::to_string(height_) +
                  " pixels; at most " + std::to_string(kMaxSide) + " on a side");
    check(file_->name(), width_, height_);
    require_data_backs_image();
    metadata_.icc = blob(tif, TIFFTAG_ICCPROFILE, kMaxIccBytes);
    metadata_.xmp = blob(tif, TIFFTAG_XMLPACKET, kMaxXmpBytes);
    // The rows are given as stored, first row first, as a JPEG's are; the orientation tag goes into the
    // metadata as EXIF's, which says the same, for --auto-orient and the outputs that carry EXIF.
    const uint16_t orientation = field<uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (orientation > ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT)
      metadata_.exif = orientation_block(orientation);

    const uint16_t samples = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    photometric_ = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0xffff);
    uint16_t extra_count = 0;
    const uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    associated_ = extra_count > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const uint16_t colours = photometric_ == PHOTOMETRIC_RGB ? 3 : 1;
    const bool gray = photometric_ == PHOTOMETRIC_MINISBLACK || photometric_ == PHOTOMETRIC_MINISWHITE;
    direct_ = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && bits == 8 &&
              (gray || photometric_ == PHOTOMETRIC_RGB) && samples >= colours && samples <= colours + 1 &&
              static_cast<uint16_t>(samples - colours) == std::min<uint16_t>(extra_count, 1);
    if (direct_) {
      samples_ = samples;
      colours_ = colours;
      scanline_.resize(static_cast<size_t>(TIFFScanlineSize64(tif)));
      if (scanline_.size() < size_t{width_} * samples) fail("rows shorter than the image is wide");
    } else {
      begin_rgba();
    }
  }

  ~TiffRowSource() override {
    if (rgba_begun_) TIFFRGBAImageEnd(&rgba_);
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Metadata metadata() const override { return metadata_; }

  void read_row(std::span<Pixel> row) override {
    require_row_room(row, file_->name());
    if (next_ >= height_) throw Error(file_->name() + ": all " + std::to_string(height_) + " rows have been read");
    if (direct_)
      read_direct(row);
    else
      read_rgba(row);
    ++next_;
  }

 private:
  // Every strip or tile must lie within the data, and all of them together must hold enough bytes to
  // decompress to the image the header claims, before anything is allocated for its rows.
  void require_data_backs_image() {
    TIFF* tif = tif_.get();
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) fail("no strips or tiles");
    uint64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
      int error = 0;
      const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
      const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
      if (error) fail("its strip table is damaged");
      if (offset > stream_.size || bytes > stream_.size - offset)
        throw Error(file_->name() + ": truncated TIFF: the data ends before its strip " + std::to_string(i + 1) +
                    " of " + std::to_string(count));
      stored += bytes;
    }
    const uint64_t samples = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint64_t bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const uint64_t claimed = (uint64_t{width_} * samples * bits + 7) / 8 * height_;
    const uint64_t expansion = most_expansion(field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE));
    constexpr uint64_t kSlack = 1u << 16;  // rounding, padding and codec headers
    if (claimed > stored * expansion + kSlack)
      throw Error(file_->name() + ": corrupt TIFF: its strips hold " + std::to_string(stored) +
                  " bytes, too few for the " + std::to_string(claimed) + " bytes of samples its header claims");
  }

  void read_direct(std::span<Pixel> row) {
    if (TIFFReadScanline(tif_.get(), scanline_.data(), next_, 0) < 0) fail_read();
    const uint8_t* in = scanline_.data();
    const bool invert = photometric_ == PHOTOMETRIC_MINISWHITE;
    for (uint32_t x = 0; x < width_; ++x, in += samples_) {
      Pixel p;
      if (colours_ == 3) {
        p = {in[0], in[1], in[2], 255};
      } else {
        const uint8_t v = invert ? static_cast<uint8_t>(255 - in[0]) : in[0];
        p = {v, v, v, 255};
      }
      if (samples_ > colours_) {
        p.a = in[colours_];
        if (associated_) p = {unpremultiplied(p.r, p.a), unpremultiplied(p.g, p.a), unpremultiplied(p.b, p.a), p.a};
      }
      row[x] = p;
    }
  }

  void begin_rgba() {
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif_.get(), reason)) throw Error(file_->name() + ": unsupported TIFF: " + reason);
    if (!TIFFRGBAImageBegin(&rgba_, tif_.get(), 1, reason))
      throw Error(file_->name() + ": unsupported TIFF: " + (stream_.message.empty() ? reason : libtiff_message()));
    rgba_begun_ = true;
    rgba_.req_orientation = rgba_.orientation;  // as stored: no flip
    uint32_t band = 0;
    if (TIFFIsTiled(tif_.get()))
      band = field<uint32_t>(tif_.get(), TIFFTAG_TILELENGTH, 1);
    else
      band = field<uint32_t>(tif_.get(), TIFFTAG_ROWSPERSTRIP, height_);
    band_ = std::clamp<uint32_t>(band, 1, height_);
    band_ = std::min<uint32_t>(std::max<uint32_t>(band_, 16), height_);
  }

  // libtiff's RGBA rows hold associated alpha: unassociated alpha is multiplied in, and taken out here.
  void read_rgba(std::span<Pixel> row) {
    if (next_ >= band_start_ + band_rows_) {
      band_start_ = next_;
      band_rows_ = std::min(band_, height_ - next_);
      raster_.resize(size_t{width_} * band_rows_);
      rgba_.row_offset = static_cast<int>(band_start_);
      rgba_.col_offset = 0;
      if (!TIFFRGBAImageGet(&rgba_, raster_.data(), width_, band_rows_)) fail_read();
    }
    const uint32_t* in = raster_.data() + size_t{next_ - band_start_} * width_;
    const bool straight = rgba_.alpha == EXTRASAMPLE_UNASSALPHA;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t v = in[x];
      const uint8_t r = static_cast<uint8_t>(TIFFGetR(v)), g = static_cast<uint8_t>(TIFFGetG(v)),
                    b = static_cast<uint8_t>(TIFFGetB(v)), a = static_cast<uint8_t>(TIFFGetA(v));
      row[x] = straight ? Pixel{unpremultiplied(r, a), unpremultiplied(g, a), unpremultiplied(b, a), a} : Pixel{r, g, b, a};
    }
  }

  [[noreturn]] void fail_read() const {
    throw Error(file_->name() + ": corrupt TIFF: row " + std::to_string(next_ + 1) + " of " + std::to_string(height_) +
                (stream_.message.empty() ? std::string(" does not decode") : ": " + libtiff_message()));
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw Error(file_->name() + ": corrupt TIFF: " + (stream_.message.empty() ? what : libtiff_message()));
  }

  // libtiff's message without the file's name, which it often starts with.
  std::string libtiff_message() const {
    const std::string prefix = file_->name() + ": ";
    return stream_.message.starts_with(prefix) ? stream_.message.substr(prefix.size()) : stream_.message;
  }

  std::unique_ptr<InputFile> file_;
  TiffStream stream_;
  TiffHandle tif_;
  uint32_t width_ = 0, height_ = 0, next_ = 0;
  uint16_t photometric_ = 0, samples_ = 0, colours_ = 0;
  bool associated_ = false, direct_ = false;
  std::vector<uint8_t> scanline_;
  TIFFRGBAImage rgba_{};
  bool rgba_begun_ = false;
  uint32_t band_ = 1, band_start_ = 0, band_rows_ = 0;
  std::vector<uint32_t> raster_;
  Metadata metadata_;
};

// Whether the profile describes gray pixels (its colour space field, bytes 16 to 19).
bool gray_profile(const std::vector<std::byte>& icc) {
  return icc.size() >= 20 && std::memcmp(icc.data() + 16, "GRAY", 4) == 0;
}

}  // namespace

std::unique_ptr<RowSource> open_tiff_rows(std::unique_ptr<InputFile> file, const ClaimCheck& check) {
  return std::make_unique<TiffRowSource>(std::move(file), check);
}

}  // namespace rsimage::detail

namespace rsimage {

void write_tiff(ByteSink& sink, const Image& image, TiffCompression compression, const Metadata& metadata,
                const Progress& progress, const char* name) {
  using namespace detail;
  require_whole_pixels(image, "write_tiff");
  const std::string target(name);
  if (image.pixel_count() == 0) throw Error(target + ": a TIFF image needs at least one pixel");
  bool opaque = true, gray = true;
  for (const Pixel& p : image.pixels) {
    opaque = opaque && p.a == 255;
    gray = gray && p.r == p.g && p.g == p.b;
  }
  gray = gray && opaque && (metadata.icc.empty() || gray_profile(metadata.icc));
  const uint16_t samples = gray ? 1 : opaque ? 3 : 4;

  TiffStream stream;
  const TiffHandle tif = open_tiff(target, "w", stream);
  if (!tif) throw Error(target + ": cannot write TIFF: " + stream.message);
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const uint16_t scheme = compression == TiffCompression::deflate ? COMPRESSION_ADOBE_DEFLATE
                          : compression == TiffCompression::lzw   ? COMPRESSION_LZW
                                                                  : COMPRESSION_NONE;
  TIFFSetField(t, TIFFTAG_COMPRESSION, scheme);
  if (scheme != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (!metadata.icc.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(metadata.icc.size()), metadata.icc.data());
  if (!metadata.xmp.empty())
    TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata.xmp.size()), metadata.xmp.data());
  if (const int orientation = exif_orientation(metadata.exif); orientation != 1)
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));

  std::vector<uint8_t> line(size_t{image.width} * samples);
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* out = line.data();
    for (const Pixel& p : image.row(y)) {
      *out++ = p.r;
      if (samples == 1) continue;
      *out++ = p.g;
      *out++ = p.b;
      if (samples == 4) *out++ = p.a;
    }
    if (TIFFWriteScanline(t, line.data(), y, 0) < 0)
      throw Error(target + ": cannot write TIFF: " + (stream.message.empty() ? "a row failed" : stream.message));
    if (progress) progress(uint64_t{y} + 1, image.height);
  }
  if (!TIFFFlush(t))
    throw Error(target + ": cannot write TIFF: " + (stream.message.empty() ? "its directory failed" : stream.message));
  sink.write(std::as_bytes(std::span(stream.bytes.data(), static_cast<size_t>(stream.size))));
}

}  // namespace rsimage
