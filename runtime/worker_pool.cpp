#include "worker_pool.h"

namespace rs {

namespace {

// How long a thread watches for its condition before it sleeps: long enough to span the gap between two
// launches of one stripe, short enough to cost nothing noticeable when the pool goes idle.
constexpr std::chrono::microseconds kWatch{200};

template <typename Condition>
bool watch(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  do {
    if (condition()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return condition();
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::work() {
  for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) (*task_)(i);
}

void WorkerPool::worker_loop() {
  uint64_t seen = 0;
  for (;;) {
    auto has_news = [&] {
      return stopping_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
    };
    if (!watch(has_news)) {
      std::unique_lock lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, has_news);
      --sleepers_;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    seen = generation_.load(std::memory_order_acquire);
    work();
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_one();
    }
  }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  std::lock_guard job(job_mutex_);
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  // Every worker takes part in every job (it may find no task left), so no worker can still be on an
  // earlier job when this one is published.
  task_ = &task;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  busy_.store(static_cast<unsigned>(workers_.size()), std::memory_order_relaxed);
  bool wake_sleepers;
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
    wake_sleepers = sleepers_ > 0;
  }
  if (wake_sleepers) wake_.notify_all();
  work();
  auto finished = [&] { return busy_.load(std::memory_order_acquire) == 0; };
  if (!watch(finished)) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, finished);
  }
  task_ = nullptr;
}

}  // namespace rs
