// Implements png_bands.h. A band is filtered and deflated by one task: it filters, besides its own rows,
// the rows before it that the deflate window reaches (filtering a row needs only it and the row above),
// and primes its piece with their last 32 KiB, so that no task waits for another's filtering. The tasks
// run on the context's pool, driven from a thread of their own, while the calling thread writes the
// pieces in order as they come and reports them. A ring of a piece a thread and two more bounds the
// memory (the two, so that a thread held up on a busy machine does not at once hold up all the others;
// two pieces a thread cost 6 MiB more on a 16 MP image at 15 threads, for no speed measured): a task
// whose piece would not fit waits until the writer has written the piece before it.
#include "files/png_bands.h"

#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "files/png_deflate.h"
#include "files/png_filter.h"
#include "rs/thread_start.h"

namespace rsimage::detail {

namespace {

constexpr size_t kChosenBandBytes = size_t{1} << 19;
// The most bytes of bands compressed but not yet written, unless two bands are more: bands of very wide
// rows then fill fewer slots, and fewer run at once.
constexpr size_t kMostRingBytes = size_t{1} << 27;

struct Layout {
  const Image& image;
  const PngLayout& png;
  int level;
  uint32_t band_rows, bands;
  bool rgba() const { return png.color_type == PNG_COLOR_TYPE_RGBA; }
  unsigned pixel_bytes() const { return png.channels; }
  size_t row_bytes() const { return size_t{image.width} * pixel_bytes(); }
};

// Row `y` as the file's samples: the image's own bytes for RGBA, packed into `buffer` for the others.
const uint8_t* samples(const Layout& layout, uint32_t y, uint8_t* buffer) {
  const std::span<const Pixel> pixels = layout.image.row(y);
  if (layout.rgba()) return reinterpret_cast<const uint8_t*>(pixels.data());
  pack_png_row(layout.png, pixels, buffer);
  return buffer;
}

// Filters and deflates band `index` into `piece`, a row at a time, so that besides the piece a task
// holds a few rows: the rows the window reaches before the band are filtered first for its dictionary.
void compress_band(const Layout& layout, uint32_t index, DeflatedPiece& piece) {
  const size_t row_bytes = layout.row_bytes(), line = row_bytes + 1;
  const uint32_t top = index * layout.band_rows, bottom = std::min(layout.image.height, top + layout.band_rows);
  const uint32_t before = static_cast<uint32_t>(std::min<size_t>(top, (kDeflateWindow + line - 1) / line));
  const uint32_t start = top - before;
  // The dictionary is the last bytes of the rows before: those from `skipped` on.
  std::vector<uint8_t> dictionary(std::min(line * before, kDeflateWindow));
  const size_t skipped = line * before - dictionary.size();
  std::vector<uint8_t> filtered(line);
  std::vector<uint8_t> packed(layout.rgba() ? 0 : 2 * row_bytes);
  std::vector<uint8_t> zeros(start == 0 ? row_bytes : 0);  // above the first row
  const uint8_t* above = start == 0 ? zeros.data() : samples(layout, start - 1, packed.data());
  std::optional<PieceDeflater> deflater;
  for (uint32_t y = start; y < bottom; ++y) {
    if (y == top) deflater.emplace(layout.level, dictionary, line * (bottom - top), piece);
    const uint8_t* row = samples(layout, y, packed.data() + ((y - start + 1) & 1) * row_bytes);
    filter_png_row(row, above, row_bytes, layout.pixel_bytes(), layout.level > 0, filtered.data());
    above = row;
    if (y >= top) {
      deflater->add(filtered);
    } else {
      const size_t at = line * (y - start), from = std::max(at, skipped);
      std::copy(filtered.begin() + static_cast<ptrdiff_t>(from - at), filtered.end(),
                dictionary.begin() + static_cast<ptrdiff_t>(from - skipped));
    }
  }
  deflater->finish(index + 1 == layout.bands);
}

void put32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Writes the pieces as IDAT chunks, one a piece (or more, for a piece beyond the most a chunk holds):
// the zlib header before the first, the Adler-32 of all the data after the last.
class ChunkWriter {
 public:
  ChunkWriter(ByteSink& sink, const Layout& layout, const Progress& progress)
      : sink_(sink), layout_(layout), progress_(progress) {}

  void write(uint32_t index, const DeflatedPiece& piece) {
    const bool first = index == 0, last = index + 1 == layout_.bands;
    adler_ = first ? piece.adler : combine_adler(adler_, piece);
    const std::array<uint8_t, 2> header = zlib_header(layout_.level);
    uint8_t adler[4];
    put32(adler, adler_);
    const std::span<const uint8_t> parts[] = {first ? std::span<const uint8_t>(header) : std::span<const uint8_t>(),
                                              piece.bytes, last ? std::span(adler) : std::span<const uint8_t>()};
    size_t left = 0;
    for (const std::span<const uint8_t>& part : parts) left += part.size();
    size_t part = 0, at = 0;  // the next byte to write: parts[part][at]
    while (left > 0) {
      const size_t size = std::min(left, kMostChunkBytes);
      uint8_t start[8];
      put32(start, static_cast<uint32_t>(size));
      std::copy_n("IDAT", 4, start + 4);
      sink_.write(std::as_bytes(std::span(start)));
      uLong crc = crc32(0, start + 4, 4);
      for (size_t rest = size; rest > 0;) {
        if (at == parts[part].size()) {
          ++part;
          at = 0;
          continue;
        }
        const std::span<const uint8_t> bytes = parts[part].subspan(at, std::min(rest, parts[part].size() - at));
        crc = crc32_z(crc, bytes.data(), bytes.size());
        sink_.write(std::as_bytes(bytes));
        at += bytes.size();
        rest -= bytes.size();
      }
      uint8_t check[4];
      put32(check, static_cast<uint32_t>(crc));
      sink_.write(std::as_bytes(std::span(check)));
      left -= size;
    }
    const uint64_t rows = std::min<uint64_t>(layout_.image.height, (uint64_t{index} + 1) * layout_.band_rows);
    if (progress_) progress_(rows, layout_.image.height);
  }

 private:
  // The most bytes an IDAT chunk holds here, well within the 2^31 - 1 a chunk may hold.
  static constexpr size_t kMostChunkBytes = size_t{1} << 30;

  ByteSink& sink_;
  const Layout& layout_;
  const Progress& progress_;
  uint32_t adler_ = 1;
};

// The bands on the pool, written in order on the calling thread.
class BandPipeline {
 public:
  BandPipeline(const rs::Context& context, const Layout& layout, ChunkWriter& writer)
      : context_(context), layout_(layout), writer_(writer),
        slots_(std::min({size_t{layout.bands}, size_t{context.threads()} + 2,
                         std::max<size_t>(2, kMostRingBytes / (layout.band_rows * (layout.row_bytes() + 1)))})) {}

  ~BandPipeline() { stop(); }

  void run() {
    try {
      driver_ = std::thread([this] { drive(); });
    } catch (const std::system_error& error) {
      throw rs::thread_start_error(error);
    }
    for (uint32_t index = 0; index < layout_.bands; ++index) {
      Slot& slot = slots_[index % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || slot.band == index; });
        if (failure_) break;
      }
      writer_.write(index, slot.piece);  // no task touches the slot until it is freed
      {
        std::lock_guard lock(mutex_);
        ++written_;
      }
      changed_.notify_all();
    }
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Slot {
    DeflatedPiece piece;
    uint32_t band = UINT32_MAX;  // whose piece it holds, once compressed
  };

  void drive() {
    try {
      context_.parallel(layout_.bands, [this](size_t index) { task(static_cast<uint32_t>(index)); });
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Tasks are claimed in the order of their bands, so the band that the writer waits for is always
  // among those started: a task waiting for room never holds up the one it waits on.
  void task(uint32_t index) {
    Slot& slot = slots_[index % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || failure_ || index < written_ + slots_.size(); });
      if (stopping_ || failure_) return;
    }
    try {
      compress_band(layout_, index, slot.piece);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    {
      std::lock_guard lock(mutex_);
      slot.band = index;
    }
    changed_.notify_all();
  }

  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    changed_.notify_all();
  }

  // Lets the waiting tasks go and waits for the driver; on a failure of the writer, the tasks not yet
  // started find nothing to do.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (driver_.joinable()) driver_.join();
  }

  const rs::Context& context_;
  const Layout& layout_;
  ChunkWriter& writer_;
  std::vector<Slot> slots_;
  std::thread driver_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t written_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace

uint32_t png_band_rows(uint32_t width, unsigned pixel_bytes, uint32_t height, uint32_t requested) {
  const uint32_t rows = requested > 0 ? requested
                                      : static_cast<uint32_t>(std::max<size_t>(
                                            1, kChosenBandBytes / (size_t{width} * pixel_bytes + 1)));
  return std::min(rows, std::max(height, 1u));
}

void write_png_image_data(ByteSink& sink, const Image& image, const PngLayout& png, const PngWriteOptions& options,
                          const Progress& progress) {
  const uint32_t rows = png_band_rows(image.width, png.channels, image.height, options.band_rows);
  const Layout layout{image, png, options.compression, rows, (image.height + rows - 1) / rows};
  ChunkWriter writer(sink, layout, progress);
  if (layout.bands > 1 && options.context && options.context->threads() > 1) {
    BandPipeline(*options.context, layout, writer).run();
    return;
  }
  DeflatedPiece piece;
  for (uint32_t index = 0; index < layout.bands; ++index) {
    compress_band(layout, index, piece);
    writer.write(index, piece);
  }
}

}  // namespace rsimage::detail
