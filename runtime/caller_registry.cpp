// The callers of one pool, known by a serial number each thread gets once, with their holds by token and
// the fair share each of them is given.
#include "caller_registry.h"

#include <algorithm>
#include <string>

#include "rs/error.h"

namespace rs {

namespace {

// A caller stays active this long after it last asked for its share or closed a job: longer than the
// serial work between two launches of an encoder, short enough that a caller left alone soon gets every
// thread again.
constexpr std::chrono::milliseconds kActive{2};
// How long a thread keeps the share it was told before it asks the registry again, unless callers come
// or go in the meantime.
constexpr std::chrono::microseconds kKept{250};

struct KeptShare {
  uint64_t registry = 0;  // the registry's serial number; 0 is none
  uint64_t callers = 0;   // the registry's callers_changed_ then
  std::chrono::steady_clock::time_point until;
  unsigned threads = 0;
};
thread_local KeptShare t_kept;
// Serial numbers of the registries and of the calling threads. Relaxed: a number only needs to be unique,
// and nothing is published with it.
std::atomic<uint64_t> g_registries{0};

// The calling thread's serial number, given on its first call: unlike its id, no later thread gets it.
std::atomic<uint64_t> g_threads{0};
thread_local uint64_t t_thread = 0;
uint64_t this_thread_serial() {
  if (t_thread == 0) t_thread = g_threads.fetch_add(1, std::memory_order_relaxed) + 1;
  return t_thread;
}

}  // namespace

CallerRegistry::CallerRegistry(unsigned threads)
    : threads_(threads), serial_(g_registries.fetch_add(1, std::memory_order_relaxed) + 1) {}

CallerRegistry::Caller* CallerRegistry::caller(uint64_t thread, Clock::time_point now) {
  for (Caller& c : callers_)
    if (c.thread == thread) return &c;
  callers_changed_.fetch_add(1, std::memory_order_relaxed);
  return &callers_.emplace_back(Caller{thread, now});
}

unsigned CallerRegistry::share_among_callers(Clock::time_point now) {
  if (std::erase_if(callers_, [&](const Caller& c) { return c.open == 0 && now - c.seen > kActive; }))
    callers_changed_.fetch_add(1, std::memory_order_relaxed);
  // Rounded down: the threads left over stay free for the callers' own serial work rather than move a
  // few callers' data between cores (15 threads among 8 callers is one each, not two for seven).
  return static_cast<unsigned>(std::max<size_t>(1, threads_ / std::max<size_t>(1, callers_.size())));
}

unsigned CallerRegistry::share(bool counted) {
  const Clock::time_point now = Clock::now();
  const uint64_t changed = callers_changed_.load(std::memory_order_relaxed);
  if (t_kept.registry == serial_ && t_kept.callers == changed && now < t_kept.until) return t_kept.threads;
  unsigned threads;
  {
    std::lock_guard lock(mutex_);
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

void CallerRegistry::open() {
  const uint64_t thread = this_thread_serial();
  std::lock_guard lock(mutex_);
  ++caller(thread, Clock::now())->open;
}

void CallerRegistry::close() {
  const uint64_t thread = this_thread_serial();
  std::lock_guard lock(mutex_);
  leave(thread);
}

uint64_t CallerRegistry::hold(unsigned shared_most) {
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
  t_kept.registry = 0;  // the next share counts this hold at once
  return token;
}

void CallerRegistry::release(uint64_t token) {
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

void CallerRegistry::leave(uint64_t thread) {
  const Clock::time_point now = Clock::now();
  Caller* self = caller(thread, now);
  if (--self->open == 0) self->shared_most = 0;
  self->seen = now;
}

bool CallerRegistry::lone() const {
  std::lock_guard lock(mutex_);
  return callers_.size() <= 1;
}

}  // namespace rs
