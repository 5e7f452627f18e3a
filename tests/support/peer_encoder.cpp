/*
 * Compresses packed RGBA rows with libjpeg into a memory buffer, then returns the finished stream
 * as a vector.
 */
#include "support/peer_encoder.h"

#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace dct_test {

std::vector<uint8_t> libjpeg_encode_rgba(const uint8_t* rgba, uint32_t width, uint32_t height, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and regrows this buffer itself, so out and size are read only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  // Reads in_color_space and resets quality and sampling, so the overrides must follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + size_t{cinfo.next_scanline} * width * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> stream(out, out + size);
  jpeg_destroy_compress(&cinfo);
  // jpeg_destroy_compress leaves the memory destination's buffer to the caller.
  std::free(out);
  return stream;
}

}  // namespace dct_test
