// Implements ScanCoder of scan_coder.h: pieces sized for the caller's share of threads, the padding of the
// YCbCr elements to whole blocks, and the end of a stream with its last byte completed by one-bits.
#include "jpeg/scan_coder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

constexpr uint32_t kLaneBytes = 16;  // a YCbCr or coefficient element
// Pixels of one piece per thread of the kernels (up to kPieceThreads of them): its YCbCr and coefficient
// elements (32 bytes a pixel) take about 1 MiB, which stays in a core's second-level cache between the
// kernels and the coder on one thread. On several threads the coder reads what other cores wrote from
// the shared cache anyway, and larger pieces spare launches, whose start and end cost more there.
constexpr uint32_t kPiecePixels = 32768;
constexpr unsigned kPieceThreads = 16;

// A 2-D allocation of `height` rows over the context's working memory left as it is, aligned as the
// runtime's own; it goes back to the context for the next encode when the allocation goes.
rs::Allocation host_allocation(const rs::Context& context, uint32_t element_size, uint32_t width, uint32_t height) {
  const std::shared_ptr<std::byte[]> memory = context.scratch(size_t{element_size} * width * height);
  return rs::Allocation::adopt_2d(memory.get(), element_size, width, height, element_size * width, memory);
}

// Runs `make`, which allocates `what`, with its failures told as the encoder's errors.
template <typename Make>
void allocating(const std::string& what, Make make) {
  try {
    make();
  } catch (const rs::Error& error) {
    throw Error(std::string("encode: ") + error.what());
  } catch (const std::bad_alloc&) {
    throw Error("encode: out of memory for " + what);
  }
}

}  // namespace

uint32_t round_up8(uint32_t value) { return (value + 7) / 8 * 8; }

uint32_t ScanCoder::piece_rows_for(uint32_t width, unsigned launch_threads) {
  const uint32_t piece_pixels = kPiecePixels * std::clamp(launch_threads, 1u, kPieceThreads);
  return std::max(8u, piece_pixels / round_up8(width) / 8 * 8);
}

ScanCoder::ScanCoder(rs::Context& context, uint32_t width, uint32_t rows_per_drain, unsigned launch_threads,
                     const EncodeOptions& options)
    : context_(context), hold_(context.hold(1)), coder_(context), quality_(options.quality), launch_threads_(launch_threads),
      width_(width), padded_width_(round_up8(width)), rows_per_drain_(rows_per_drain) {
  if (options.comment) coder_.set_ENCODER_COMMENT(*options.comment);
  const uint32_t comment_bytes = static_cast<uint32_t>(coder_.get_ENCODER_COMMENT().size());
  header_bytes_ = DctCoder::kHeaderBytesWithoutComment + comment_bytes;

  // The write buffer holds the worst case between two drains: the headers with the first rows, every
  // piece's codes at their longest and every byte stuffed (the bound of each piece counts its own pending
  // bits), and at the end the last byte and the marker. Pieces change with the share, but none is shorter
  // than those of one thread but the last of a drain, so there are at most as many as of those; a
  // piece's bound is below its share of theirs by less than 2 bytes of rounding.
  const uint32_t shortest = std::min(piece_rows_for(width, 1), rows_per_drain);
  const uint64_t pieces_per_drain = (rows_per_drain + shortest - 1) / shortest;
  const uint64_t mcus_per_piece = uint64_t{padded_width_ / 8} * (shortest / 8);
  const uint64_t buffer_bytes =
      uint64_t{header_bytes_} + pieces_per_drain * (DctCoder::max_coded_bytes(mcus_per_piece) + 2) + 3;
  if (buffer_bytes > UINT32_MAX)
    throw Error("encode: stripes of " + std::to_string(rows_per_drain) +
                " rows of this width need a write buffer over 4 GiB; use shorter stripes");
  // Sized for the worst case, the write buffer is mostly never touched: host memory that nobody clears
  // costs only the pages the coder writes to, where a runtime allocation would be zeroed whole.
  allocating("a write buffer of " + std::to_string(buffer_bytes) + " bytes", [&] {
    buffer_ = host_allocation(context, 1, static_cast<uint32_t>(buffer_bytes), 1);
    count_ = rs::Allocation::create_1d(4, 1);
  });
  coder_.bind_rsAllocationInfoStore(count_);
  coder_.bind_rsAllocationWriteBuffer(buffer_);
  next_piece_rows();
}

// The rows of the next piece: sized for the threads the caller gets now, at most rows_per_drain.
uint32_t ScanCoder::next_piece_rows() {
  const uint32_t rows =
      std::min(piece_rows_for(width_, std::min(launch_threads_, context_.share())), rows_per_drain_);
  if (rows > piece_rows_) make_elements(rows);
  return rows;
}

// YCbCr and coefficient elements for pieces of `rows` rows, in place of smaller ones. They are made for
// the share the caller has, not for the most it could get: of many coders at once each touches only
// small elements, which the memory allocator hands out again, where elements for every thread would be
// fresh pages for each image. Every element the coder reads, the kernels and the padding write first,
// so the memory is left as it is.
void ScanCoder::make_elements(uint32_t rows) {
  allocating("pieces of " + std::to_string(rows) + " rows", [&] {
    yuv_ = host_allocation(context_, kLaneBytes, padded_width_, rows);
    q_ = host_allocation(context_, kLaneBytes, padded_width_ * 8, rows / 8);
  });
  coder_.bind_rsAllocationYUV(yuv_);
  coder_.bind_rsAllocationQ(q_);
  piece_rows_ = rows;
}

void ScanCoder::start(uint32_t height, bool headers) {
  coder_.invoke_setup(quality_, width_, height);
  if (headers) coder_.invoke_writeHeaders(width_, height);
}

void ScanCoder::code(const Pixel* rows, size_t stride, uint32_t count) {
  for (uint32_t done = 0, piece; done < count; done += piece) {
    piece = std::min(next_piece_rows(), count - done);
    // The kernels only read their input: the caller's rows are lent to them as they are.
    const rs::Allocation pixels = rs::Allocation::adopt_2d(const_cast<Pixel*>(rows + done * stride), sizeof(Pixel),
                                                           width_, piece, static_cast<uint32_t>(stride * sizeof(Pixel)));
    coder_.forEach_root(pixels);
    pad_yuv(piece);
    // Over the real width and rows the grid still holds every block's corner, the cells that work.
    coder_.forEach_forwardDCT(pixels);
    coder_.invoke_huffmanEncode(padded_width_ * 8, round_up8(piece) / 8);
  }
}

void ScanCoder::transform(const Pixel* rows, size_t stride, uint32_t count, const rs::Allocation& coefficients) {
  // Each piece is transformed into the coder's own elements, which stay in this core's cache, and then
  // copied to its block rows of `coefficients` in one sequential run: the transform's stores go to eight
  // blocks at a time, which costs several times as much where they miss the cache.
  for (uint32_t done = 0, piece; done < count; done += piece) {
    piece = std::min(next_piece_rows(), count - done);
    const rs::Allocation pixels = rs::Allocation::adopt_2d(const_cast<Pixel*>(rows + done * stride), sizeof(Pixel),
                                                           width_, piece, static_cast<uint32_t>(stride * sizeof(Pixel)));
    coder_.forEach_root(pixels);
    pad_yuv(piece);
    coder_.forEach_forwardDCT(pixels);
    std::memcpy(coefficients.row(done / 8), q_.data(), round_up8(piece) / 8 * coefficient_row_bytes());
  }
}

void ScanCoder::code_transformed(const rs::Allocation& coefficients, uint32_t count) {
  coder_.bind_rsAllocationQ(coefficients);
  coder_.invoke_huffmanEncode(padded_width_ * 8, round_up8(count) / 8);
  coder_.bind_rsAllocationQ(q_);
}

rs::Allocation ScanCoder::make_coefficients(uint32_t rows) const {
  rs::Allocation coefficients;
  allocating("coefficients of " + std::to_string(rows) + " rows",
             [&] { coefficients = host_allocation(context_, kLaneBytes, padded_width_ * 8, round_up8(rows) / 8); });
  return coefficients;
}

// Repeats the last column's elements to the right and the last row's downwards to whole blocks.
void ScanCoder::pad_yuv(uint32_t rows) {
  if (padded_width_ != width_)
    for (uint32_t y = 0; y < rows; ++y) {
      std::byte* row = yuv_.row(y);
      const std::byte* last = row + size_t{width_ - 1} * kLaneBytes;
      for (uint32_t x = width_; x < padded_width_; ++x) std::memcpy(row + size_t{x} * kLaneBytes, last, kLaneBytes);
    }
  for (uint32_t y = rows; y < round_up8(rows); ++y)
    std::memcpy(yuv_.row(y), yuv_.row(rows - 1), size_t{padded_width_} * kLaneBytes);
}

void ScanCoder::drain(ByteSink& sink) {
  coder_.invoke_flushBuffer();
  sink.write(std::span<const std::byte>(buffer_.data(), coder_.published_count()));
}

void ScanCoder::finish_stream(ByteSink& sink) {
  coder_.invoke_writeEOI();
  drain(sink);  // publishes the last byte and the two marker bytes
}

// The library's final flush pads the last byte with zero bits. Seven one-bits appended first complete a
// partial byte with ones: with n = 1 to 7 bits pending, one byte is written (n data bits, then ones) and
// n - 1 ones stay pending; with nothing pending, all seven stay pending. writeEOI then writes what stays
// pending as one more zero-padded byte, which carries no data and is dropped: 0xFE when nothing was
// pending before, none for n = 1, a byte of n - 1 ones otherwise. The completed byte ends in a one-bit,
// so it is never 0xFE; when it is 0xFF the writer stuffed a 0x00 after it, which stays.
void ScanCoder::finish_interval(ByteSink& sink) {
  drain(sink);
  coder_.invoke_bufferIt(0x7f, 7);
  coder_.invoke_writeEOI();
  const uint32_t written = coder_.published_count();  // before the marker, which is not wanted here
  const std::byte* tail = buffer_.data();
  size_t kept = 0;
  if (written >= 1 && tail[0] != std::byte{0xfe}) kept = tail[0] == std::byte{0xff} ? 2 : 1;
  if (written < 1 || written > 3 || kept > written || (kept == 2 && tail[1] != std::byte{0}))
    throw Error("encode: the encoder library ended a restart interval with " + std::to_string(written) +
                " bytes that are not a padded last byte");
  sink.write(std::span<const std::byte>(tail, kept));
}

}  // namespace rsimage::detail
