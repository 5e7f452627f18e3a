// The host side of the encoder as the tests (and the benchmark) drive it: the library loaded through the
// runtime, its allocations, its invokables by their own names, and the whole call sequence that turns an
// RGBA image into a JPEG stream, stripe by stripe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rs/runtime.h"

namespace dct_test {

// An RGBA image, 4 bytes per pixel, rows packed.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The elements of rsAllocationYUV and rsAllocationQ as the host reads and writes them.
struct YCbCr {
  float y, cb, cr, unused;
};
struct Coefficients {
  int32_t y, cb, cr, unused;
};

inline uint32_t round_up_to_block(uint32_t n) { return (n + 7) / 8 * 8; }

// The most bytes that huffmanEncode can append for `mcus` units (every code at its longest, every value
// field full, every byte stuffed), plus the up to 7 bits left pending from before.
size_t worst_case_coded_bytes(uint64_t mcus);

// Bytes of the headers with the longest comment the COM length field can carry.
constexpr size_t kMaxHeaderBytes = 611 + 65533;

// One loaded instance of the encoder with a write buffer and a count cell bound.
class Encoder {
 public:
  Encoder(rs::Context& context, const std::filesystem::path& library, size_t write_buffer_bytes = 1 << 16);

  rs::Script& script() { return script_; }

  // The invokables, called through the runtime with their argument records.
  void setup(int32_t quality, int32_t width, int32_t height);
  void init_matrix(int32_t quality);
  void init_huf();
  void write_headers(int32_t width, int32_t height);
  void buffer_it(uint32_t code, int32_t size);
  void huffman_encode(uint32_t row_length, uint32_t row_count);
  void flush_buffer();
  void write_eoi();

  // The count cell, and the first `n` bytes of the write buffer.
  int32_t published() const;
  std::vector<uint8_t> written(size_t n) const;
  // flushBuffer, then the bytes it published.
  std::vector<uint8_t> take();

  // Replaces the write buffer with one of `bytes` bytes (zeroed).
  void resize_write_buffer(size_t bytes);

  // Binds YCbCr and coefficient allocations for a stripe of `width` x `rows` pixels (multiples of 8).
  void bind_stripe(uint32_t width, uint32_t rows);
  const rs::Allocation& yuv() const { return yuv_; }
  const rs::Allocation& coefficients() const { return q_; }

 private:
  rs::Script script_;
  rs::Allocation write_buffer_;
  rs::Allocation count_;
  rs::Allocation yuv_;
  rs::Allocation q_;
};

struct EncodeOptions {
  int32_t quality = 80;
  uint32_t stripe_rows = 0;    // a multiple of 8; 0 codes the whole image as one stripe
  rs::LaunchOptions launch;    // cut of the two kernel launches (its y range is set per stripe)
};

// The whole call sequence: setup, writeHeaders, per stripe root, forwardDCT, huffmanEncode and
// flushBuffer, then writeEOI and a last flushBuffer. The image is padded to whole blocks by repeating its
// last column and last row; SOF0 carries its real size. The write buffer is sized for the worst case of
// the headers and one stripe.
std::vector<uint8_t> encode(Encoder& encoder, const Image& image, const EncodeOptions& options = {});

// The bits of an entropy-coded segment as '0' and '1', with each stuffed 0x00 after 0xFF removed.
std::string coded_bits(const std::vector<uint8_t>& bytes);

}  // namespace dct_test
