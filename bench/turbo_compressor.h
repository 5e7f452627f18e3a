// The JPEG peer of the encoder benchmarks: libjpeg-turbo's tjCompress2, 4:4:4 at a given quality with its
// default (fast integer) DCT, RGBA pixels in memory into a buffer made once, large enough for any stream of
// the image, so that no run allocates. The same peer as bench/peers measures, on one thread.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

class TurboCompressor {
 public:
  TurboCompressor(uint32_t width, uint32_t height, int quality)
      : width_(width), height_(height), quality_(quality), handle_(tjInitCompress()),
        capacity_(tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_444)),
        buffer_(tjAlloc(static_cast<int>(capacity_))) {
    if (!handle_ || !buffer_) throw std::runtime_error("tjInitCompress or tjAlloc failed");
  }
  ~TurboCompressor() {
    tjFree(buffer_);
    tjDestroy(handle_);
  }
  TurboCompressor(const TurboCompressor&) = delete;
  TurboCompressor& operator=(const TurboCompressor&) = delete;

  // Compresses width x height RGBA pixels; the stream's size (its bytes stay in the buffer until the next call).
  size_t compress(const uint8_t* rgba) {
    unsigned long size = capacity_;
    if (tjCompress2(handle_, rgba, static_cast<int>(width_), 0, static_cast<int>(height_), TJPF_RGBA, &buffer_, &size,
                    TJSAMP_444, quality_, TJFLAG_NOREALLOC) != 0)
      throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle_));
    return size;
  }
  std::vector<uint8_t> stream(const uint8_t* rgba) {
    const size_t size = compress(rgba);
    return {buffer_, buffer_ + size};
  }

 private:
  uint32_t width_, height_;
  int quality_;
  tjhandle handle_;
  unsigned long capacity_;
  unsigned char* buffer_;
};

}  // namespace bench
