// The pool's workers and its open jobs: claiming tasks, sleeping and waking, and the short watch for the
// next job of a lone caller. Who gets how many threads is the caller registry's business.
#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "rs/thread_start.h"

namespace rs {

// One call of run(): its tasks, claimed one at a time by the caller and the workers that join it.
struct WorkerPool::Job {
  Job(const std::function<void(size_t)>& task, size_t count, size_t limit) : task(&task), count(count), limit(limit) {}

  // The caller's task: called only for a claimed index, and every index is claimed before the caller
  // returns, so nobody calls it afterwards although a late helper may still hold the job.
  const std::function<void(size_t)>* task;
  const size_t count;
  const size_t limit;               // threads it may use, its caller included: 2 .. count
  // The next task to claim; count or more when none is left. Relaxed: a claim only needs the index to be
  // taken once, and the job with its task reached the claiming thread through open_ under mutex_. A late
  // read in pick() lets a worker join a job with nothing left, which it leaves at once.
  std::atomic<size_t> next{0};
  // Tasks done or skipped; the job is settled at count. Each count is a release that the caller's acquire
  // load in run() pairs with: the tasks' writes and `error` happen before the caller returns.
  std::atomic<size_t> finished{0};
  // Whether a task has thrown. Relaxed: the exchange alone lets exactly one thread write `error`, which
  // reaches the caller through `finished`.
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first exception, written before its task counts as finished
  unsigned helpers = 0;      // workers inside the job, under the pool's mutex_
  std::condition_variable settled;  // the caller sleeps here, under the pool's mutex_
};

namespace {

// How long a thread watches for its condition before it sleeps: long enough to span the gap between two
// launches that follow each other at once (a stripe's colour conversion, its padding, then its
// transform), short enough that workers do not take the processors from serial work between launches
// (an entropy coder's), which would keep them watching for most of an encode.
constexpr std::chrono::microseconds kWatch{50};

template <typename Condition>
bool watch(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  do {
    if (condition()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return condition();
}

thread_local const WorkerPool* t_worker_of = nullptr;  // the pool whose worker this thread is

}  // namespace

WorkerPool::WorkerPool(unsigned threads, const ThreadFactory& start) : callers_(std::max(1u, threads)) {
  const unsigned wanted = threads > 1 ? threads - 1 : 0;
  workers_.reserve(wanted);
  try {
    while (workers_.size() < wanted) {
      std::function<void()> body = [this] { worker_loop(); };
      workers_.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
    }
  } catch (const std::system_error& error) {
    // The workers already running would keep the destroyed pool's members in use: stop them first.
    stop();
    throw thread_start_error(error);
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void WorkerPool::finish(Job& job, size_t tasks) {
  // Release, paired with the caller's acquire load of `finished`: a chain of additions, so the load of
  // the last sum synchronises with every one of them (a release sequence). Nothing here reads the tasks'
  // writes, so no acquire.
  if (job.finished.fetch_add(tasks, std::memory_order_release) + tasks == job.count) {
    std::lock_guard lock(mutex_);
    job.settled.notify_all();
  }
}

void WorkerPool::work(Job& job) {
  for (size_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
    size_t done = 1;
    try {
      (*job.task)(i);
    } catch (...) {
      if (!job.failed.exchange(true, std::memory_order_relaxed)) job.error = std::current_exception();
      // Skip what nobody has claimed yet: every claim from now on finds nothing left. Each unclaimed index
      // is counted here exactly once, by whichever failing thread takes them.
      const size_t unclaimed = job.next.exchange(job.count, std::memory_order_relaxed);
      if (unclaimed < job.count) done += job.count - unclaimed;
    }
    finish(job, done);
  }
}

// The open job with tasks left that has the fewest helpers, the oldest among equals, so that the workers
// spread over the callers running at the time. A job takes at most limit - 1 helpers: its caller works
// on it too.
std::shared_ptr<WorkerPool::Job> WorkerPool::pick() const {
  std::shared_ptr<Job> best;
  for (const std::shared_ptr<Job>& job : open_) {
    if (job->next.load(std::memory_order_relaxed) >= job->count || job->helpers + 1 >= job->limit) continue;
    if (!best || job->helpers < best->helpers) best = job;
  }
  return best;
}

bool WorkerPool::is_worker() const { return t_worker_of == this; }

unsigned WorkerPool::share() {
  if (workers_.empty()) return 1;
  // A worker asking for a nested job is not a caller of its own: its caller is counted already.
  return callers_.share(!is_worker());
}

void WorkerPool::worker_loop() {
  t_worker_of = this;
  std::shared_ptr<Job> job;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      if (job) --job->helpers;
      job.reset();
      if (stopping_.load(std::memory_order_relaxed)) return;
      // Every job is opened under mutex_ with a new generation, so one opened after this look shows.
      seen = generation_.load(std::memory_order_relaxed);
      job = pick();
      if (job) ++job->helpers;
    }
    if (job) {
      work(*job);
      continue;
    }
    // Only a lone caller's next launch follows on the heels of its last one and wants every worker at
    // once; with several callers the workers are spread thin anyway, and watching would take the
    // processor from callers doing serial work.
    const bool lone = callers_.lone();
    // Relaxed: news only sends the worker back to look under mutex_, which publishes the jobs.
    auto has_news = [&] {
      return stopping_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_relaxed) != seen;
    };
    if (!(lone && watch(has_news))) {
      std::unique_lock lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, has_news);
      --sleepers_;
    }
  }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task, unsigned threads) {
  if (count == 0) return;
  const size_t limit = std::min<size_t>(count, std::max(1u, threads));
  if (workers_.empty() || limit == 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  const auto job = std::make_shared<Job>(task, count, limit);
  // A worker running a nested job is not a caller of its own: its caller is counted already.
  const bool counted = !is_worker();
  if (counted) callers_.open();
  size_t sleepers;
  {
    std::lock_guard lock(mutex_);
    open_.push_back(job);
    generation_.fetch_add(1, std::memory_order_relaxed);
    sleepers = sleepers_;
  }
  // As many sleepers as the job can use: all of them in one call when it can use them all, the common case.
  if (sleepers <= limit - 1) {
    if (sleepers > 0) wake_.notify_all();
  } else {
    for (size_t i = 0; i < limit - 1; ++i) wake_.notify_one();
  }
  work(*job);
  // Every task is claimed; no worker needs to find the job any more. Wait for those the helpers claimed.
  {
    std::lock_guard lock(mutex_);
    std::erase(open_, job);
  }
  if (counted) callers_.close();
  // Acquire, paired with the release of every count in finish(): the helpers' tasks are done and their
  // writes (and the error) are seen here.
  auto settled = [&] { return job->finished.load(std::memory_order_acquire) == count; };
  if (!watch(settled)) {
    std::unique_lock lock(mutex_);
    job->settled.wait(lock, settled);
  }
  // Taken out of the job, so that the exception is freed on this thread, which is the last to use it, and
  // not by whichever thread happens to let go of the job last.
  if (std::exception_ptr error = std::exchange(job->error, nullptr)) std::rethrow_exception(error);
}

}  // namespace rs
