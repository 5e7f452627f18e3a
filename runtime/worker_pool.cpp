#include "worker_pool.h"

namespace rs {

namespace {

// How long a thread watches for its condition before it sleeps: long enough to span the gap between two
// launches of one stripe, short enough to cost nothing noticeable when the pool goes idle.
constexpr std::chrono::microseconds kWatch{300};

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
  for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
    (*task_)(i);
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      std::lock_guard lock(mutex_);
      settled_.notify_all();
    }
  }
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
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    seen = generation;
    // Enter the job only while it is still open and still the one this worker saw; the caller closes it
    // before it waits for the workers inside, and one of the two always sees the other (both sequentially
    // consistent), so no worker is inside a job the caller has left.
    inside_.fetch_add(1, std::memory_order_seq_cst);
    if (open_.load(std::memory_order_seq_cst) && generation_.load(std::memory_order_seq_cst) == generation) work();
    if (inside_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      settled_.notify_all();
    }
  }
}

void WorkerPool::wait_until(const std::function<bool()>& condition) {
  if (watch(condition)) return;
  std::unique_lock lock(mutex_);
  settled_.wait(lock, condition);
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  std::lock_guard job(job_mutex_);
  if (workers_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  task_ = &task;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  open_.store(true, std::memory_order_seq_cst);
  bool wake_sleepers;
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    wake_sleepers = sleepers_ > 0;
  }
  if (wake_sleepers) wake_.notify_all();
  work();
  wait_until([&] { return finished_.load(std::memory_order_acquire) == count; });
  // Every task is done; close the job and wait out the workers still inside (they find nothing to claim).
  open_.store(false, std::memory_order_seq_cst);
  wait_until([&] { return inside_.load(std::memory_order_seq_cst) == 0; });
  task_ = nullptr;
}

}  // namespace rs
