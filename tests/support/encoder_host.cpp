/*
 * Drives the encoder script from setup to end marker and collects the stream it writes. Encoder
 * owns the allocations and rebinds each one it replaces; encode pads the image, feeds it in
 * stripes and calls take after each, which flushes, reads the published count and copies that many
 * bytes out. The headers are not taken separately, so they come out with the first stripe.
 */
#include "support/encoder_host.h"

#include <algorithm>
#include <cstring>

namespace dct_test {

namespace {

// Longest bits of one block: DC code of 11 bits and an 11-bit value field, then 63 AC coefficients each
// with a 16-bit code and a 10-bit value field, and an end-of-block code of at most 16 bits for good measure.
constexpr uint64_t kMaxBlockBits = 11 + 11 + 63 * (16 + 10) + 16;

// Adds the fields left to right, so argument order and C++ types set the record's layout: three
// int32_t values make the 12 bytes declared for setup.
template <typename... Fields>
rs::Args record(Fields... fields) {
  rs::Args args;
  (args.add(fields), ...);
  return args;
}

}  // namespace

size_t worst_case_coded_bytes(uint64_t mcus) {
  // Three blocks per unit, at 1676 bits each. One unit gives 7 + 5028 = 5035 bits, rounded up to
  // 630 bytes and doubled to 1260 for stuffing.
  const uint64_t bits = 7 + mcus * 3 * kMaxBlockBits;
  return static_cast<size_t>((bits + 7) / 8 * 2);
}

Encoder::Encoder(rs::Context& context, const std::filesystem::path& library, size_t write_buffer_bytes)
    : script_(rs::Script::load(context, library)), count_(rs::Allocation::create_1d(4, 1)) {
  // Each size must match the record its wrapper below builds. The invokables launched without
  // arguments are not listed.
  for (const auto& [invokable, bytes] : {std::pair{"setup", 12}, {"initMatrix", 4}, {"writeHeaders", 8},
                                         {"bufferIt", 8}, {"huffmanEncode", 8}})
    script_.declare_invokable(invokable, bytes);
  script_.bind("rsAllocationInfoStore", count_);
  resize_write_buffer(write_buffer_bytes);
}

void Encoder::setup(int32_t quality, int32_t width, int32_t height) {
  script_.invoke("setup", record(quality, width, height));
}
void Encoder::init_matrix(int32_t quality) { script_.invoke("initMatrix", record(quality)); }
void Encoder::init_huf() { script_.invoke("initHuf"); }
void Encoder::write_headers(int32_t width, int32_t height) {
  script_.invoke("writeHeaders", record(width, height));
}
void Encoder::buffer_it(uint32_t code, int32_t size) { script_.invoke("bufferIt", record(code, size)); }
void Encoder::huffman_encode(uint32_t row_length, uint32_t row_count) {
  script_.invoke("huffmanEncode", record(row_length, row_count));
}
void Encoder::flush_buffer() { script_.invoke("flushBuffer"); }
void Encoder::write_eoi() { script_.invoke("writeEOI"); }

int32_t Encoder::published() const { return count_.at<int32_t>(0); }

std::vector<uint8_t> Encoder::written(size_t n) const {
  // Checked before copying, so that a count beyond the buffer throws instead of reading past its
  // end.
  if (n > write_buffer_.size_bytes()) throw rs::Error("asked for more bytes than the write buffer holds");
  const auto* bytes = reinterpret_cast<const uint8_t*>(write_buffer_.data());
  return {bytes, bytes + n};
}

std::vector<uint8_t> Encoder::take() {
  flush_buffer();
  const int32_t count = published();
  // A negative count would become a huge size_t in the cast below.
  if (count < 0) throw rs::Error("negative byte count published");
  return written(static_cast<size_t>(count));
}

void Encoder::resize_write_buffer(size_t bytes) {
  write_buffer_ = rs::Allocation::create_1d(1, static_cast<uint32_t>(bytes));
  script_.bind("rsAllocationWriteBuffer", write_buffer_);
}

void Encoder::bind_stripe(uint32_t width, uint32_t rows) {
  yuv_ = rs::Allocation::create_2d(16, width, rows);
  // Each 8 x 8 block takes 64 elements in a row, and each row of blocks is one row here: a 16 x 8
  // stripe gives 128 x 1.
  q_ = rs::Allocation::create_2d(16, width * 8, rows / 8);
  script_.bind("rsAllocationYUV", yuv_);
  script_.bind("rsAllocationQ", q_);
}

std::vector<uint8_t> encode(Encoder& encoder, const Image& image, const EncodeOptions& options) {
  const uint32_t width = round_up_to_block(image.width);
  const uint32_t height = round_up_to_block(image.height);
  // A stripe taller than the padded image shrinks to it. A height of 20 pads to 24, so stripe_rows
  // of 16 gives stripes of 16 and 8 rows, and 100 gives one of 24.
  const uint32_t stripe = options.stripe_rows ? std::min(options.stripe_rows, height) : height;
  if (image.width == 0 || image.height == 0 || stripe % 8 != 0)
    throw rs::Error("encode: empty image or stripe height not a multiple of 8");

  // Must hold the headers and a full stripe together, because nothing is taken between them.
  encoder.resize_write_buffer(kMaxHeaderBytes + worst_case_coded_bytes(uint64_t{width / 8} * (stripe / 8)) + 3);
  encoder.bind_stripe(width, stripe);
  rs::Allocation pixels = rs::Allocation::create_2d(4, width, stripe);

  std::vector<uint8_t> stream;
  auto append = [&stream](const std::vector<uint8_t>& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };

  encoder.setup(options.quality, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  encoder.write_headers(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  for (uint32_t top = 0; top < height; top += stripe) {
    const uint32_t rows = std::min(stripe, height - top);
    // Padding: the last column and the last row of the image repeat to the block edges.
    for (uint32_t y = 0; y < rows; ++y) {
      // Rows past the image clamp to its last one: with height 20, top 16 and y 5, row 21 reads
      // row 19.
      const uint8_t* source = image.rgba.data() + size_t{std::min(top + y, image.height - 1)} * image.width * 4;
      auto* target = reinterpret_cast<uint8_t*>(pixels.row(y));
      std::memcpy(target, source, size_t{image.width} * 4);
      for (uint32_t x = image.width; x < width; ++x) std::memcpy(target + x * 4, source + (image.width - 1) * 4, 4);
    }
    rs::LaunchOptions launch = options.launch;
    // The last stripe can be shorter than pixels, whose remaining rows still hold the previous
    // stripe; the range keeps them out of both launches.
    launch.y = rs::Range{0, rows};
    encoder.script().launch("root", &pixels, nullptr, launch);
    encoder.script().launch("forwardDCT", &pixels, nullptr, launch);
    // These arguments are the shape of the coefficient allocation, cut to the rows of this stripe.
    encoder.huffman_encode(width * 8, rows / 8);
    append(encoder.take());
  }
  encoder.write_eoi();
  append(encoder.take());
  return stream;
}

std::string coded_bits(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int b = 7; b >= 0; --b) bits += (bytes[i] >> b) & 1 ? '1' : '0';
    // The 0xFF itself is already written, so only the zero is skipped: FF 00 80 gives
    // 1111111110000000. A 0xFF at the end, or before a nonzero byte, drops nothing.
    if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00) ++i;
  }
  return bits;
}

}  // namespace dct_test
