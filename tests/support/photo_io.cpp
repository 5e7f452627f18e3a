/*
 * Turns PNG and JPEG input into packed RGBA images, hands such images to the libjpeg encoder, and
 * scores how far two of them differ. A photo goes through libpng or TurboJPEG depending on its
 * file extension, and both decoders size the pixel buffer from the header before filling it.
 * Failures surface as std::runtime_error.
 */
#include "support/photo_io.h"

#include "support/peer_encoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

namespace dct_test {

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Image load_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) throw std::runtime_error(path.string() + ": " + png.message);
  // Set between the two read calls: the format selects the conversion to four bytes per pixel and
  // also determines PNG_IMAGE_SIZE below.
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
    throw std::runtime_error(path.string() + ": " + png.message);
  return image;
}

// Owns the handle, so a throw during decoding still destroys it.
struct TurboHandle {
  tjhandle handle;
  explicit TurboHandle(tjhandle h) : handle(h) {
    if (!handle) throw std::runtime_error("TurboJPEG: cannot create a handle");
  }
  ~TurboHandle() { tjDestroy(handle); }
};

}  // namespace

Image decode_jpeg(const std::vector<uint8_t>& stream) {
  TurboHandle tj(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.handle, stream.data(), stream.size(), &width, &height, &subsampling, &colourspace))
    throw std::runtime_error(std::string("TurboJPEG header: ") + tjGetErrorStr2(tj.handle));
  // Widening width first keeps the product out of int arithmetic.
  Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
              std::vector<uint8_t>(size_t(width) * height * 4)};
  // A pitch of 0 means rows are packed at width * 4 bytes.
  if (tjDecompress2(tj.handle, stream.data(), stream.size(), image.rgba.data(), width, 0, height, TJPF_RGBA, 0))
    throw std::runtime_error(std::string("TurboJPEG: ") + tjGetErrorStr2(tj.handle));
  return image;
}

Image load_photo(const std::filesystem::path& path) {
  // The comparison is case-sensitive: anything but exactly ".png" goes to the JPEG decoder.
  return path.extension() == ".png" ? load_png(path) : decode_jpeg(read_file(path));
}

std::vector<uint8_t> peer_encode(const Image& image, int quality) {
  return libjpeg_encode_rgba(image.rgba.data(), image.width, image.height, quality);
}

double psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) throw std::runtime_error("psnr: sizes differ");
  double squared = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.rgba[i]) - double(b.rgba[i]);
    squared += d * d;
  }
  // Three samples per pixel, since the loop skips alpha.
  const double mse = squared / (double(a.width) * a.height * 3);
  // Equal images would divide by zero; an mse of 1 gives about 48.13 dB.
  return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace dct_test
