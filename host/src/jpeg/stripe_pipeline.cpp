// Implements stripe_pipeline.h. One mutex guards the hand-offs, which come every few hundred
// microseconds: a group is sized so that coding it takes that long, and its coefficients (16 bytes a
// pixel) still fit the shared cache a few at a time, so the coder reads what a worker wrote from there.
//
// Group g goes to ring slot g % slots. A reader thread reads the groups' rows in order into a ring of
// pixel buffers (rows in memory are used in place). A worker claims the next group once its slot is free
// (the group a ring before it is coded) and its rows are read, converts and transforms it into the slot,
// and marks it ready; the caller codes the ready groups in order and frees their slots.
// When the group the caller is to code next has not been claimed yet (its workers are behind, or get no
// processor on a busy machine), the caller claims and transforms it itself rather than wait: it never
// takes longer than one instance alone. Workers sleep while they wait, so threads that have nothing to
// do cost nothing.
#include "jpeg/stripe_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "jpeg/row_reading.h"
#include "jpeg/scan_coder.h"
#include "rs/thread_start.h"

namespace rsimage::detail {

namespace {

// Pixels of a group: at most 128 Ki (2 MiB of coefficients, about a quarter of a millisecond of
// coding), at least 64 Ki, and otherwise an eighth of the image, so that a small image still has groups
// to overlap. The ring's few groups of coefficients stay in the processor's shared cache.
constexpr uint64_t kMostGroupPixels = 128 * 1024, kLeastGroupPixels = 64 * 1024;
constexpr uint32_t kFewestGroups = 3;
// The transforms take about two thirds of the coder's time (less at high quality, more at low quality),
// so two workers keep the coder busy; more would only move the coefficients further.
constexpr unsigned kMostWorkers = 2;

class StripePipeline {
 public:
  StripePipeline(rs::Context& context, RowSource& source, const EncodeOptions& options, PipelineShape shape)
      : context_(context), source_(source), options_(options), width_(source.width()), height_(source.height()),
        group_rows_(shape.group_rows), groups_((height_ + group_rows_ - 1) / group_rows_),
        workers_(std::clamp<unsigned>(shape.workers, 1, groups_)), slots_(std::min(groups_, workers_ + 2)),
        in_memory_(source.rows_in_memory()), hold_(context.hold(1)) {
    ready_.assign(slots_, false);
    if (!in_memory_) {
      pixels_.resize(std::min(groups_, workers_ + 2));
      pixels_busy_.assign(pixels_.size(), false);
    }
  }

  ~StripePipeline() { stop_workers(); }

  void run(ByteSink& sink) {
    threads_.reserve(workers_ + 1);
    try {
      if (!in_memory_) threads_.emplace_back([this] { read(); });
      for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
      throw rs::thread_start_error(error);  // the destructor stops and joins the threads already started
    }
    ScanCoder coder(context_, width_, group_rows_, 1, options_);
    coefficients_.resize(slots_);
    for (rs::Allocation& slot : coefficients_) slot = coder.make_coefficients(group_rows_);
    {
      std::lock_guard lock(mutex_);
      slots_made_ = true;
    }
    changed_.notify_all();
    coder.start(height_, true);
    const uint32_t stripe = std::min(options_.stripe_rows, round_up8(height_));
    for (uint32_t group = 0; group < groups_; ++group) {
      const uint32_t slot = group % slots_;
      const uint32_t top = group * group_rows_, end = std::min(top + group_rows_, height_);
      bool claimed = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || ready_[slot] || (next_ == group && claimable(group)); });
        if (failure_) std::rethrow_exception(failure_);
        if (!ready_[slot]) {
          ++next_;
          claimed = true;
        }
      }
      if (claimed) transform(coder, group);
      coder.code_transformed(coefficients_[slot], end - top);
      coder.drain(sink);
      {
        std::lock_guard lock(mutex_);
        ready_[slot] = false;
        ++coded_;
      }
      changed_.notify_all();
      if (options_.progress)
        for (uint32_t done = top; done < end;) options_.progress(done = std::min(done + stripe, end), height_);
    }
    coder.finish_stream(sink);
    stop_workers();
  }

 private:
  // Under mutex_: group `group`, the next to claim, has its slot free and its rows at hand.
  bool claimable(uint32_t group) const {
    return slots_made_ && group < coded_ + slots_ && (in_memory_ || group < read_);
  }

  // Converts and transforms a claimed group into its slot, and frees its pixels.
  void transform(ScanCoder& transformer, uint32_t group) {
    const uint32_t top = group * group_rows_, count = std::min(group_rows_, height_ - top);
    const size_t buffer = in_memory_ ? 0 : group % pixels_.size();
    const Pixel* rows = in_memory_ ? in_memory_ + size_t{top} * width_ : pixels_[buffer].data();
    transformer.transform(rows, width_, count, coefficients_[group % slots_]);
    if (!in_memory_) {
      std::lock_guard lock(mutex_);
      pixels_busy_[buffer] = false;
    }
  }

  // A worker: an instance of its own, set up as the coder's, converts and transforms the groups it claims.
  void work() {
    try {
      ScanCoder transformer(context_, width_, group_rows_, 1, options_);
      transformer.start(height_, false);  // the quantisation tables, which the transform uses
      for (;;) {
        uint32_t group;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stopping_ || failure_ || next_ == groups_ || claimable(next_); });
          if (stopping_ || failure_ || next_ == groups_) return;
          group = next_++;
        }
        transform(transformer, group);
        {
          std::lock_guard lock(mutex_);
          ready_[group % slots_] = true;
        }
        changed_.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // The reader, for a source that does not hold its rows in memory: reads the groups in order into the
  // ring of pixel buffers, each once the group before it in that buffer is transformed. Reading is the
  // serial part of many encodes (a PNG's inflate), so one thread does it all without handing it on.
  void read() {
    try {
      for (uint32_t group = 0; group < groups_; ++group) {
        const size_t buffer = group % pixels_.size();
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stopping_ || failure_ || !pixels_busy_[buffer]; });
          if (stopping_ || failure_) return;
          pixels_busy_[buffer] = true;
        }
        const uint32_t top = group * group_rows_, count = std::min(group_rows_, height_ - top);
        pixels_[buffer].resize(size_t{width_} * group_rows_);
        read_rows(source_, pixels_[buffer].data(), width_, count);
        {
          std::lock_guard lock(mutex_);
          read_ = group + 1;
        }
        changed_.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Keeps the first failure and stops the other threads and the coder.
  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    changed_.notify_all();
  }

  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  rs::Context& context_;
  RowSource& source_;
  const EncodeOptions& options_;
  const uint32_t width_, height_, group_rows_, groups_;
  const unsigned workers_;
  const uint32_t slots_;
  const Pixel* const in_memory_;
  // Counts the caller among the context's callers before any worker launches: beside it every worker's
  // share is one thread, so each transforms its own group on its own core.
  rs::Context::Hold hold_;
  std::vector<rs::Allocation> coefficients_;  // the ring's slots, made by the caller before any is claimed
  std::vector<std::vector<Pixel>> pixels_;    // the rows read of the groups in flight, group g in g % size
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;  // any of the counts and flags below moved
  std::vector<bool> ready_;          // of each slot: its group is transformed and not yet coded
  std::vector<bool> pixels_busy_;    // of each pixel buffer: its group is being read or not yet transformed
  uint32_t next_ = 0;                // the next group to claim, by a worker or the caller
  uint32_t read_ = 0;                // groups whose rows are read
  uint32_t coded_ = 0;               // groups coded
  bool slots_made_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace

std::optional<PipelineShape> pipeline_shape(uint32_t width, uint32_t height, unsigned threads) {
  if (threads < 2) return std::nullopt;
  const uint64_t pixels = uint64_t{round_up8(width)} * height;
  const uint64_t group_pixels = std::clamp(pixels / 8, kLeastGroupPixels, kMostGroupPixels);
  const uint32_t group_rows = static_cast<uint32_t>(std::max<uint64_t>(8, group_pixels / round_up8(width) / 8 * 8));
  if ((height + group_rows - 1) / group_rows < kFewestGroups) return std::nullopt;
  return PipelineShape{group_rows, std::min(threads - 1, kMostWorkers)};
}

void encode_pipelined(rs::Context& context, RowSource& source, ByteSink& sink, const EncodeOptions& options,
                      PipelineShape shape) {
  StripePipeline pipeline(context, source, options, shape);
  pipeline.run(sink);
}

}  // namespace rsimage::detail
