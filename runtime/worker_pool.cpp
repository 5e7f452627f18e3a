#include "worker_pool.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "rs/error.h"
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
  std::atomic<size_t> next{0};      // the next task to claim; count or more when none is left
  std::atomic<size_t> finished{0};  // tasks done or skipped; the job is settled at count
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first exception, written before its task counts as finished
  unsigned helpers = 0;      // workers inside the job, under the pool's mutex_
  std::condition_variable settled;  // the caller sleeps here, under the pool's mutex_
};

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

// A caller stays active this long after it last asked for its share or closed a job: longer than the
// serial work between two launches of an encoder, short enough that a caller left alone soon gets every
// thread again.
constexpr std::chrono::milliseconds kActive{2};
// How long a thread keeps the share it was told before it asks the pool again, unless callers come or go
// in the meantime.
constexpr std::chrono::microseconds kKept{250};

struct KeptShare {
  uint64_t pool = 0;  // the pool's serial number; 0 is none
  uint64_t callers = 0;  // the pool's callers_changed_ then
  std::chrono::steady_clock::time_point until;
  unsigned threads = 0;
};
thread_local KeptShare t_kept;
thread_local const WorkerPool* t_worker_of = nullptr;  // the pool whose worker this thread is
std::atomic<uint64_t> g_pools{0};

// The calling thread's serial number, given on its first call: unlike its id, no later thread gets it.
std::atomic<uint64_t> g_threads{0};
thread_local uint64_t t_thread = 0;
uint64_t this_thread_serial() {
  if (t_thread == 0) t_thread = g_threads.fetch_add(1, std::memory_order_relaxed) + 1;
  return t_thread;
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads, const ThreadFactory& start) : serial_(g_pools.fetch_add(1) + 1) {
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
    stopping_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void WorkerPool::finish(Job& job, size_t tasks) {
  if (job.finished.fetch_add(tasks, std::memory_order_acq_rel) + tasks == job.count) {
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
      if (!job.failed.exchange(true, std::memory_order_acq_rel)) job.error = std::current_exception();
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

WorkerPool::Caller* WorkerPool::caller(uint64_t thread, Clock::time_point now) {
  for (Caller& c : callers_)
    if (c.thread == thread) return &c;
  callers_changed_.fetch_add(1, std::memory_order_relaxed);
  return &callers_.emplace_back(Caller{thread, now});
}

unsigned WorkerPool::share_among_callers(Clock::time_point now) {
  if (std::erase_if(callers_, [&](const Caller& c) { return c.open == 0 && now - c.seen > kActive; }))
    callers_changed_.fetch_add(1, std::memory_order_relaxed);
  // Rounded down: the threads left over stay free for the callers' own serial work rather than move a
  // few callers' data between cores (15 threads among 8 callers is one each, not two for seven).
  return static_cast<unsigned>(std::max<size_t>(1, threads() / std::max<size_t>(1, callers_.size())));
}

unsigned WorkerPool::share() {
  if (workers_.empty()) return 1;
  const Clock::time_point now = Clock::now();
  const uint64_t changed = callers_changed_.load(std::memory_order_relaxed);
  if (t_kept.pool == serial_ && t_kept.callers == changed && now < t_kept.until) return t_kept.threads;
  unsigned threads;
  {
    std::lock_guard lock(mutex_);
    // A worker asking for a nested job is not a caller of its own: its caller is counted already.
    const bool counted = !is_worker();
    const uint64_t self = this_thread_serial();
    if (counted) caller(self, now)->seen = now;
    threads = share_among_callers(now);
    if (counted && callers_.size() > 1) {
      const unsigned most = caller(self, now)->shared_most;
      if (most > 0) threads = std::min(threads, most);
    }
  }
  t_kept = {serial_, changed, now + kKept, threads};
  return threads;
}

uint64_t WorkerPool::hold(unsigned shared_most) {
  const uint64_t thread = this_thread_serial();
  uint64_t token;
  {
    std::lock_guard lock(mutex_);
    token = ++last_token_;
    holds_.push_back({token, thread, shared_most});
    Caller* self = caller(thread, Clock::now());
    ++self->open;
    if (shared_most > 0) self->shared_most = self->shared_most > 0 ? std::min(self->shared_most, shared_most) : shared_most;
  }
  t_kept.pool = 0;  // the next share counts this hold at once
  return token;
}

void WorkerPool::release(uint64_t token) {
  std::lock_guard lock(mutex_);
  const auto held = std::find_if(holds_.begin(), holds_.end(), [&](const HoldRecord& h) { return h.token == token; });
  if (held == holds_.end())
    throw Error("cannot release hold " + std::to_string(token) +
                " of the worker pool: it was never taken or is released already");
  const uint64_t thread = held->thread;
  holds_.erase(held);
  leave(thread);
  // The bound of the holder's share is that of the holds it has left.
  Caller* self = caller(thread, Clock::now());
  self->shared_most = 0;
  for (const HoldRecord& h : holds_)
    if (h.thread == thread && h.shared_most > 0)
      self->shared_most = self->shared_most > 0 ? std::min(self->shared_most, h.shared_most) : h.shared_most;
}

void WorkerPool::leave(uint64_t thread) {
  const Clock::time_point now = Clock::now();
  Caller* self = caller(thread, now);
  if (--self->open == 0) self->shared_most = 0;
  self->seen = now;
}

void WorkerPool::worker_loop() {
  t_worker_of = this;
  std::shared_ptr<Job> job;
  for (;;) {
    uint64_t seen;
    bool lone;
    {
      std::lock_guard lock(mutex_);
      if (job) --job->helpers;
      job.reset();
      if (stopping_.load(std::memory_order_relaxed)) return;
      // Every job is opened under mutex_ with a new generation, so one opened after this look shows.
      seen = generation_.load(std::memory_order_relaxed);
      job = pick();
      if (job) ++job->helpers;
      // Only a lone caller's next launch follows on the heels of its last one and wants every worker
      // at once; with several callers the workers are spread thin anyway, and watching would take the
      // processor from callers doing serial work.
      lone = callers_.size() <= 1;
    }
    if (job) {
      work(*job);
      continue;
    }
    auto has_news = [&] {
      return stopping_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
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
  const bool counted = !is_worker();
  const uint64_t self_thread = this_thread_serial();
  size_t sleepers;
  {
    std::lock_guard lock(mutex_);
    open_.push_back(job);
    generation_.fetch_add(1, std::memory_order_release);
    sleepers = sleepers_;
    if (counted) {
      Caller* self = caller(self_thread, Clock::now());
      ++self->open;
    }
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
    if (counted) leave(self_thread);
  }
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
