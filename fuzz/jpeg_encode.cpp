// encode_jpeg through the real encoder library on a small fuzzed image with fuzzed options. Options out
// of range must be refused with rsimage::Error; a stream that is written must decode with libjpeg-turbo,
// without a warning, to an image of the source's size.
//
// The input: width, height (1..64 each), quality, stripe height, restart mode, comment length, then the
// comment's bytes, then RGBA pixels (repeated when the input is shorter than the image).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "jpeg_errors.h"
#include "rsimage/rsimage.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Decodes the whole stream; aborts with libjpeg-turbo's message when it is not a clean JPEG of that size.
void check_decodes(const std::vector<std::byte>& stream, uint32_t width, uint32_t height) {
  // A warning is a fault in a stream of ours too (corrupt data that the decoder worked around).
  fuzz::JpegErrors errors;
  jpeg_decompress_struct cinfo;
  fuzz::create_decompress(cinfo, errors, true);
  if (setjmp(errors.jump) != 0) {
    char message[JMSG_LENGTH_MAX];
    errors.manager.format_message(reinterpret_cast<j_common_ptr>(&cinfo), message);
    fail(std::string("libjpeg-turbo refuses the stream: ") + message);
  }
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(stream.data()), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width != width || cinfo.image_height != height)
    fail("decoded " + std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) + ", encoded " +
         std::to_string(width) + " x " + std::to_string(height));
  jpeg_start_decompress(&cinfo);
  std::vector<JSAMPLE> row(size_t{cinfo.output_width} * cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(size_t length) {
    length = std::min(length, size_ - at_);
    std::string result(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return result;
  }
  // The image from the bytes left, repeated; all zero when none are left.
  rsimage::Image image(uint32_t width, uint32_t height) {
    rsimage::Image image(width, height);
    const size_t left = size_ - at_;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(image.pixels.data());
    if (left > 0)
      for (size_t i = 0; i < image.pixels.size() * 4; ++i) bytes[i] = data_[at_ + i % left];
    return image;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rs::Context context(2);
  Input input(data, size);
  const uint32_t width = input.byte() % 64 + 1, height = input.byte() % 64 + 1;
  rsimage::EncodeOptions options;
  options.quality = int{input.byte()} - 20;  // -20 .. 235: the valid 1 .. 100 and both sides of it
  // Mostly valid stripe heights (multiples of 8), otherwise any value below 128.
  const uint8_t stripe = input.byte();
  options.stripe_rows = stripe & 0x80 ? stripe & 0x7f : (stripe % 10 + 1) * 8;
  // Restart mode: absent, 0 (the encoder's choice), whole block rows, or any value below 64.
  const uint8_t restart = input.byte();
  switch (restart & 3) {
    case 0: break;
    case 1: options.restart_rows = 0; break;
    case 2: options.restart_rows = (restart >> 2) % 9 * 8; break;
    case 3: options.restart_rows = restart >> 2; break;
  }
  const uint8_t comment = input.byte();
  if (comment != 0xff) options.comment = input.text(comment);
  const rsimage::Image image = input.image(width, height);

  rsimage::ImageRowSource rows(image);
  rsimage::VectorSink sink;
  try {
    rsimage::encode_jpeg(context, rows, sink, options);
  } catch (const rsimage::Error&) {
    return 0;
  }
  const std::vector<std::byte>& stream = sink.bytes();
  if (stream.size() < 4 || stream[stream.size() - 2] != std::byte{0xff} || stream.back() != std::byte{0xd9})
    fail("the stream does not end with an end-of-image marker");
  check_decodes(stream, width, height);
  return 0;
}
