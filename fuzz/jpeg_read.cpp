// JPEG through the image reader. The reader starts libjpeg-turbo's decompression when it opens a file,
// and a progressive image's coefficients are allocated whole then, so the frame's size is read first
// (libjpeg-turbo's own header reader, from memory) and a claim above kMaxPixels is not handed over.
#include <cstdint>

#include "bounded_read.h"
#include "jpeg_errors.h"

namespace {

// The frame's pixel count, or 0 when the header does not read.
uint64_t claimed_pixels(const uint8_t* data, size_t size) {
  fuzz::JpegErrors errors;
  jpeg_decompress_struct cinfo;
  fuzz::create_decompress(cinfo, errors, false);
  uint64_t pixels = 0;
  if (setjmp(errors.jump) == 0) {
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
  }
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && claimed_pixels(data, size) <= fuzz::kMaxPixels) fuzz::read_bounded(data, size);
  return 0;
}
