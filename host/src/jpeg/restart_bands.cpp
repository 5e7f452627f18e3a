// The image is cut into bands of whole block rows. Each band is one restart interval: a worker thread
// codes it with its own instance of the encoder library, started afresh (empty bit accumulator, DC
// predictors 0, as a decoder expects after a restart marker: T.81 E.1.4, the procedure for encoding a
// restart interval) and ended with its last byte padded with one-bits (T.81 B.1.1.5, F.1.2.3). The
// calling thread reads the bands from the source in order (the source is read by no other thread), hands
// them to the workers, and writes the coded bands to the sink in order: the first with the headers and a
// restart-interval segment (DRI, T.81 B.2.4.4) spliced in before the start-of-scan segment, each further
// one after a restart marker RST0 .. RST7 in turn, and the end-of-image marker last. A ring of a few
// more bands than workers bounds the memory.
//
// The workers launch their kernels on the caller's one context from their own threads; the runtime
// serves launches from several threads, each worker on its share of the context's threads (one each
// when every thread codes a band), and each worker's pieces are sized for that share. There are as many
// workers as the caller's own share of the context: all its threads for a lone caller, fewer when other
// host threads use it at once, so that concurrent encodes do not each start a thread per core.
#include "jpeg/restart_bands.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "jpeg/row_reading.h"
#include "jpeg/scan_coder.h"
#include "rs/thread_start.h"
#include "rsimage/error.h"

namespace rsimage::detail {

namespace {

// The most units of 8 x 8 pixels a restart interval can count: Ri, the interval's length in MCUs in the
// restart-interval segment (T.81 B.2.4.4), has 16 bits, and an MCU of this encoder's interleaved 4:4:4
// scan is one 8 x 8 block of each component.
constexpr uint32_t kMaxIntervalUnits = 65535;
// Pixels of a band of the encoder's choosing at most: bands of about 4 MiB of pixels.
constexpr uint32_t kChosenBandPixels = 1u << 20;
// Threads the pieces of a band's coder are sized for (scan_coder.h): one, the share each worker gets
// while the others code too, so that a piece's elements stay in its core's cache between the kernels
// and the coder, and each worker touches 1 MiB of them, not fresh pages for pieces it never fills.
constexpr unsigned kBandLaunchThreads = 1;
// Bands of the encoder's choosing per thread: with several each, a worker that starts late (instances
// load one at a time) or meets a band that is slower to code takes fewer, and the last ones to finish
// are short.
constexpr uint32_t kChosenBandsPerThread = 4;

uint32_t units_per_block_row(uint32_t width) { return round_up8(width) / 8; }

// The tallest band whose units a restart interval can count.
uint32_t tallest_band(uint32_t width) { return kMaxIntervalUnits / units_per_block_row(width) * 8; }

struct Band {
  enum class State { free, waiting, coding, coded };
  State state = State::free;
  uint32_t index = 0, top = 0, rows = 0;
  const Pixel* pixels = nullptr;  // the band's first row
  std::vector<Pixel> read;        // the band's rows, for a source that does not hold them in memory
  VectorSink coded;
};

class BandEncoder {
 public:
  BandEncoder(rs::Context& context, const EncodeOptions& options, uint32_t width, uint32_t height, uint32_t band_rows)
      : context_(context), options_(options), width_(width), height_(height), band_rows_(band_rows),
        bands_((height + band_rows - 1) / band_rows), workers_(std::min<uint32_t>(std::max(context.share(), 1u), bands_)) {}

  ~BandEncoder() { stop_workers(); }

  void run(RowSource& source, ByteSink& sink) {
    const Pixel* in_memory = source.rows_in_memory();
    // Bands read from the source hold their pixels in the ring; bands in memory only their coded bytes,
    // so their ring is longer, and a band that is slow to code holds up no worker.
    ring_ = std::vector<Band>(std::min(bands_, (in_memory ? 2 * workers_ : workers_) + 2));
    const uint32_t ring = static_cast<uint32_t>(ring_.size());
    threads_.reserve(workers_);
    try {
      for (uint32_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
      throw rs::thread_start_error(error);  // the destructor stops and joins the workers already started
    }
    // The ring's pixel buffers are fresh memory, and every page of them costs a fault and its clearing
    // when first written. Made on the pool's threads side by side, so that the calling thread, whose
    // reading of the source is the serial part of the encode, only reads.
    if (!in_memory)
      context_.parallel(ring_.size(), [&](size_t slot) { ring_[slot].read.resize(size_t{width_} * band_rows_); });
    for (uint32_t index = 0; index < bands_; ++index) {
      Band& band = ring_[index % ring];
      if (index >= ring) write(index - ring, sink);  // frees the slot
      band.index = index;
      band.top = index * band_rows_;
      band.rows = std::min(band_rows_, height_ - band.top);
      if (in_memory) {
        band.pixels = in_memory + size_t{band.top} * width_;
      } else {
        band.read.resize(size_t{width_} * band.rows);
        read_rows(source, band.read.data(), width_, band.rows);
        band.pixels = band.read.data();
      }
      {
        std::lock_guard lock(mutex_);
        band.state = Band::State::waiting;
      }
      work_ready_.notify_one();  // one band for one worker: waking them all costs the reader a broadcast
    }
    for (uint32_t index = bands_ > ring ? bands_ - ring : 0; index < bands_; ++index) write(index, sink);
    static constexpr std::byte kEnd[] = {std::byte{0xff}, std::byte{0xd9}};
    sink.write(kEnd);
    stop_workers();
  }

 private:
  // Waits for band `index` to be coded and writes it out, which frees its slot of the ring.
  void write(uint32_t index, ByteSink& sink) {
    Band& band = ring_[index % ring_.size()];
    {
      std::unique_lock lock(mutex_);
      band_done_.wait(lock, [&] { return failure_ || band.state == Band::State::coded; });
      if (failure_) std::rethrow_exception(failure_);
    }
    const std::vector<std::byte>& coded = band.coded.bytes();
    if (index == 0) {
      // The restart-interval segment (T.81 B.2.4.4: DRI, length 4, Ri) goes between the headers and their
      // start-of-scan segment, among the table segments that the scan header may follow.
      const uint32_t units = units_per_block_row(width_) * (band_rows_ / 8);
      const size_t scan = header_bytes_ - 14;
      const std::byte interval[] = {std::byte{0xff}, std::byte{0xdd}, std::byte{0},
                                    std::byte{4},    std::byte(units >> 8), std::byte(units & 0xff)};
      sink.write(std::span(coded).first(scan));
      sink.write(interval);
      sink.write(std::span(coded).subspan(scan));
    } else {
      // RSTm counts the intervals modulo 8, m = 0 after the first (T.81 B.1.1.3, Table B.1; E.1.4).
      const std::byte marker[] = {std::byte{0xff}, std::byte(0xd0 + (index - 1) % 8)};
      sink.write(marker);
      sink.write(coded);
    }
    if (options_.progress) options_.progress(band.top + band.rows, height_);
    std::lock_guard lock(mutex_);
    band.state = Band::State::free;
  }

  // A worker: loads an instance of the library of its own and codes the waiting bands in order until all
  // are claimed. Instances load one at a time, so the first workers code while the later ones load; a
  // worker unloads its instance as it leaves, beside the others still coding.
  void work() {
    std::optional<ScanCoder> coder;
    try {
      // The bands' launches take turns on the pool or share it. Pieces for a few threads at most spare
      // launches and keep the elements of all the bands' pieces to a few MiB a worker.
      coder.emplace(context_, width_, std::min(options_.stripe_rows, band_rows_), kBandLaunchThreads, options_);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    for (;;) {
      Band* band;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] {
          return stopping_ || failure_ || next_ == bands_ || ring_[next_ % ring_.size()].state == Band::State::waiting;
        });
        if (stopping_ || failure_ || next_ == bands_) return;
        band = &ring_[next_++ % ring_.size()];
        band->state = Band::State::coding;
      }
      try {
        code(*coder, *band);
      } catch (...) {
        fail(std::current_exception());
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        band->state = Band::State::coded;
        if (band->index == 0) header_bytes_ = coder->header_bytes();
      }
      band_done_.notify_all();
    }
  }

  // Keeps the first failure and stops the other workers and the writer.
  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    band_done_.notify_all();
    work_ready_.notify_all();
  }

  void code(ScanCoder& coder, Band& band) const {
    band.coded.bytes().clear();
    coder.start(height_, band.index == 0);
    const uint32_t stripe = std::min(options_.stripe_rows, band_rows_);
    for (uint32_t y = 0; y < band.rows; y += stripe) {
      coder.code(band.pixels + size_t{y} * width_, width_, std::min(stripe, band.rows - y));
      if (y + stripe < band.rows) coder.drain(band.coded);
    }
    coder.finish_interval(band.coded);
  }

  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  rs::Context& context_;
  const EncodeOptions& options_;
  const uint32_t width_, height_, band_rows_, bands_, workers_;
  std::vector<Band> ring_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_, band_done_;
  uint32_t next_ = 0;  // the next band a worker claims
  uint32_t header_bytes_ = 0;  // of the first band's stream, set when it is coded
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace

uint32_t restart_band_rows(uint32_t width, uint32_t height, uint32_t requested, unsigned threads) {
  const uint32_t tallest = tallest_band(width);
  if (requested == 0) {
    const uint32_t bands = kChosenBandsPerThread * std::max(threads, 1u);
    const uint32_t for_threads = round_up8((height + bands - 1) / bands);
    const uint32_t for_memory = std::max(8u, kChosenBandPixels / width / 8 * 8);
    return std::min({for_threads, for_memory, tallest});
  }
  if (requested % 8 != 0)
    throw Error("encode: restart bands of " + std::to_string(requested) +
                " rows; bands are a positive multiple of 8 rows");
  const uint32_t rows = std::min(requested, round_up8(height));
  if (rows > tallest)
    throw Error("encode: restart bands of " + std::to_string(rows) + " rows of an image " + std::to_string(width) +
                " pixels wide hold " + std::to_string(uint64_t{units_per_block_row(width)} * (rows / 8)) +
                " units of 8 x 8 pixels, but a restart interval holds at most 65535; bands of up to " +
                std::to_string(tallest) + " rows fit");
  return rows;
}

void encode_in_bands(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options,
                     uint32_t width, uint32_t height, uint32_t band_rows) {
  BandEncoder encoder(context, options, width, height, band_rows);
  encoder.run(source, sink);
}

}  // namespace rsimage::detail
