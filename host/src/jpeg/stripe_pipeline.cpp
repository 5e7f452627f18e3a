// Implements stripe_pipeline.h. One mutex guards the hand-offs, which come every few hundred
// microseconds: a group is sized so that coding it takes that long, and its coefficients (16 bytes a
// pixel) still fit the shared cache a few at a time, so the coder reads what a worker wrote from there.
//
// Group g goes to ring slot g % slots. A worker claims the next group once its slot is free (the group a
// ring before it is coded), reads its rows when every group before it is read, converts and transforms
// it into the slot, and marks it ready; the caller codes the ready groups in order and frees their slots.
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
  }

  ~StripePipeline() { stop_workers(); }

  void run(ByteSink& sink) {
    threads_.reserve(workers_);
    try {
      for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
      throw rs::thread_start_error(error);  // the destructor stops and joins the workers already started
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
    std::vector<Pixel> pixels;  // for the groups the caller reads itself
    for (uint32_t group = 0; group < groups_; ++group) {
      const uint32_t slot = group % slots_;
      const uint32_t top = group * group_rows_, end = std::min(top + group_rows_, height_);
      bool claimed = false;
      {
        std::unique_lock lock(mutex_);
        if (next_ == group && !failure_) {
          ++next_;
          claimed = true;
        } else {
          changed_.wait(lock, [&] { return failure_ || ready_[slot]; });
        }
        if (failure_) std::rethrow_exception(failure_);
      }
      if (claimed) {
        const Pixel* rows = in_memory_ ? in_memory_ + size_t{top} * width_ : nullptr;
        if (!in_memory_) {
          pixels.resize(size_t{width_} * group_rows_);
          if (!read(group, pixels.data(), end - top)) rethrow_failure();
          rows = pixels.data();
        }
        coder.transform(rows, width_, end - top, coefficients_[slot]);
      }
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
  // A worker: an instance of its own, set up as the coder's, converts and transforms the groups it claims.
  void work() {
    try {
      ScanCoder transformer(context_, width_, group_rows_, 1, options_);
      transformer.start(height_, false);  // the quantisation tables, which the transform uses
      std::vector<Pixel> pixels(in_memory_ ? 0 : size_t{width_} * group_rows_);
      for (;;) {
        uint32_t group;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] {
            return stopping_ || failure_ || next_ == groups_ || (slots_made_ && next_ < coded_ + slots_);
          });
          if (stopping_ || failure_ || next_ == groups_) return;
          group = next_++;
        }
        const uint32_t top = group * group_rows_, count = std::min(group_rows_, height_ - top);
        const Pixel* rows = in_memory_ ? in_memory_ + size_t{top} * width_ : pixels.data();
        if (!in_memory_ && !read(group, pixels.data(), count)) return;
        const uint32_t slot = group % slots_;
        transformer.transform(rows, width_, count, coefficients_[slot]);
        {
          std::lock_guard lock(mutex_);
          ready_[slot] = true;
        }
        changed_.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Reads the rows of `group` once every group before it is read: the source is read in order by one
  // thread at a time. False, with nothing read, when the pipeline stops first.
  bool read(uint32_t group, Pixel* into, uint32_t count) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || failure_ || read_ == group; });
      if (stopping_ || failure_) return false;
    }
    try {
      read_rows(source_, into, width_, count);
    } catch (...) {
      fail(std::current_exception());
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      ++read_;
    }
    changed_.notify_all();
    return true;
  }

  [[noreturn]] void rethrow_failure() {
    std::lock_guard lock(mutex_);
    std::rethrow_exception(failure_);
  }

  // Keeps the first failure and stops the other workers and the coder.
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
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;  // any of the counts and flags below moved
  std::vector<bool> ready_;          // of each slot: its group is transformed and not yet coded
  uint32_t next_ = 0;                // the next group a worker claims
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
