// Photographs in and out for the checks against libjpeg-turbo: reading the corpus (PNG through libpng,
// JPEG through TurboJPEG), decoding our streams with TurboJPEG, libjpeg-turbo's own 4:4:4 float-DCT
// encoding as the peer, and the PSNR between an image and a decoded one.
#pragma once

#include <filesystem>
#include <vector>

#include "support/encoder_host.h"

namespace dct_test {

// A PNG or JPEG file as RGBA, alpha 255.
Image load_photo(const std::filesystem::path& path);

// A JPEG stream decoded by TurboJPEG to RGBA; throws with TurboJPEG's message if it cannot.
Image decode_jpeg(const std::vector<uint8_t>& stream);

// libjpeg-turbo's baseline encoding: 4:4:4, float DCT, the typical Huffman tables, quality scaled as ours.
std::vector<uint8_t> peer_encode(const Image& image, int quality);

// PSNR over R, G and B of two images of the same size, in dB (infinite when equal).
double psnr(const Image& a, const Image& b);

}  // namespace dct_test
