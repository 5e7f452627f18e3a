// The encoder's call sequence for a whole image in stripes: setup, writeHeaders, then per stripe root,
// forwardDCT, huffmanEncode and flushBuffer with the write buffer drained, and at the end writeEOI and a
// last flushBuffer that publishes the final bytes with the end-of-image marker.
//
// Reading and decoding the next stripe's rows (a PNG's inflate, say) is serial work of its own, so it runs
// on a thread of its own while the current stripe is encoded: two pixel stripes take turns.
#include "rsimage/encode.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "rsimage/dct_coder.h"
#include "rsimage/error.h"

namespace rsimage {

namespace {

uint32_t round_up8(uint32_t value) { return (value + 7) / 8 * 8; }

void check_options(const RowSource& source, const EncodeOptions& options) {
  if (options.quality < 1 || options.quality > 100)
    throw Error("encode: quality " + std::to_string(options.quality) + " is out of range; it must be 1 to 100");
  if (options.stripe_rows == 0 || options.stripe_rows % 8 != 0)
    throw Error("encode: a stripe of " + std::to_string(options.stripe_rows) +
                " rows; stripes are a positive multiple of 8 rows");
  if (options.comment && options.comment->size() > DctCoder::kMaxCommentBytes)
    throw Error("encode: the comment has " + std::to_string(options.comment->size()) + " bytes; at most 65533 fit");
  const uint32_t width = source.width(), height = source.height();
  if (width < 1 || width > DctCoder::kMaxDimension || height < 1 || height > DctCoder::kMaxDimension)
    throw Error("encode: the image is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; JPEG allows 1 to 65535 on each side");
}

// Copies the stripe's rows from the source into the pixel allocation and pads them to whole blocks:
// the last column repeated to the right, the last row repeated downwards.
void load_stripe(RowSource& source, const rs::Allocation& pixels, uint32_t rows, uint32_t padded_rows) {
  const uint32_t width = source.width(), padded_width = pixels.width();
  for (uint32_t y = 0; y < rows; ++y) {
    auto* row = reinterpret_cast<Pixel*>(pixels.row(y));
    source.read_row(std::span<Pixel>(row, width));
    std::fill(row + width, row + padded_width, row[width - 1]);
  }
  for (uint32_t y = rows; y < padded_rows; ++y)
    std::memcpy(pixels.row(y), pixels.row(rows - 1), size_t{padded_width} * 4);
}

void drain(const DctCoder& coder, const rs::Allocation& buffer, ByteSink& sink) {
  const uint32_t count = coder.published_count();
  sink.write(std::span<const std::byte>(buffer.data(), count));
}

}  // namespace

void encode_jpeg(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options) {
  check_options(source, options);
  const uint32_t width = source.width(), height = source.height();
  const uint32_t padded_width = round_up8(width);
  const uint32_t stripe = std::min(options.stripe_rows, round_up8(height));

  DctCoder coder(context);
  if (options.comment) coder.set_ENCODER_COMMENT(*options.comment);
  const uint32_t comment_bytes = static_cast<uint32_t>(coder.get_ENCODER_COMMENT().size());

  // The write buffer holds the worst case between two drains: the headers with the first stripe, every
  // code at its longest and every byte stuffed, and at the end the last byte and the marker.
  const uint64_t mcus_per_stripe = uint64_t{padded_width / 8} * (stripe / 8);
  const uint64_t buffer_bytes =
      DctCoder::kHeaderBytesWithoutComment + comment_bytes + DctCoder::max_coded_bytes(mcus_per_stripe) + 3;
  if (buffer_bytes > (uint64_t{1} << 32))
    throw Error("encode: stripes of " + std::to_string(stripe) + " rows of this width need a write buffer over 4 GiB; "
                "use shorter stripes");

  rs::Allocation pixels[2], yuv, q, buffer, count;
  try {
    pixels[0] = rs::Allocation::create_2d(4, padded_width, stripe);
    pixels[1] = rs::Allocation::create_2d(4, padded_width, stripe);
    yuv = rs::Allocation::create_2d(16, padded_width, stripe);
    q = rs::Allocation::create_2d(16, padded_width * 8, stripe / 8);
    buffer = rs::Allocation::create_1d(1, static_cast<uint32_t>(std::min<uint64_t>(buffer_bytes, UINT32_MAX)));
    count = rs::Allocation::create_1d(4, 1);
  } catch (const rs::Error& error) {
    throw Error(std::string("encode: ") + error.what());
  }
  coder.bind_rsAllocationInfoStore(count);
  coder.bind_rsAllocationWriteBuffer(buffer);
  coder.bind_rsAllocationYUV(yuv);
  coder.bind_rsAllocationQ(q);

  coder.invoke_setup(options.quality, width, height);
  coder.invoke_writeHeaders(width, height);
  auto rows_at = [&](uint32_t top) { return std::min(stripe, height - top); };
  auto load = [&](int turn, uint32_t top) {
    load_stripe(source, pixels[turn], rows_at(top), round_up8(rows_at(top)));
  };
  load(0, 0);
  int turn = 0;
  for (uint32_t top = 0; top < height; top += stripe, turn ^= 1) {
    // The source is only ever read by one thread at a time: the next stripe's reader starts here and is
    // waited for (its failure rethrown) before the stripe after it starts.
    std::future<void> next;
    if (height - top > stripe) next = std::async(std::launch::async, load, turn ^ 1, top + stripe);
    const uint32_t rows = rows_at(top);
    const uint32_t padded_rows = round_up8(rows);
    rs::LaunchOptions grid;
    grid.y = rs::Range{0, padded_rows};
    coder.forEach_root(pixels[turn], grid);
    coder.forEach_forwardDCT(pixels[turn], grid);
    coder.invoke_huffmanEncode(padded_width * 8, padded_rows / 8);
    coder.invoke_flushBuffer();
    drain(coder, buffer, sink);
    if (options.progress) options.progress(top + rows, height);
    if (next.valid()) next.get();
  }
  coder.invoke_writeEOI();
  coder.invoke_flushBuffer();  // publishes the last byte and the two marker bytes
  drain(coder, buffer, sink);
}

}  // namespace rsimage
