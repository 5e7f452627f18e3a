// The host threads that call one worker pool, and the share of its threads each of them gets.
//
// Fair share: when several host threads use the pool at once, each job gets at most its caller's share
// of the threads, the pool's threads divided among the callers active at the time, rounded down (those
// with a job open or a hold, and those that asked in the last few milliseconds: a caller between two
// launches, coding serially, still counts). Spread thinner, every job's data would move between cores; at
// its share a caller's data stays on few cores, and at a share of one on its own core, with no worker
// woken at all. A lone caller gets every thread. The share is only a bound on the helpers: results never
// depend on it.
//
// Callers are told apart by a serial number that each thread gets on its first call, not by their thread
// ids, which the system gives again once a thread has ended. Each thread keeps the share it was told for a
// fraction of a millisecond, so that asking before every launch costs no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace rs {

class CallerRegistry {
 public:
  // threads: the pool's, its callers' own included; every share is a part of them.
  explicit CallerRegistry(unsigned threads);
  CallerRegistry(const CallerRegistry&) = delete;
  CallerRegistry& operator=(const CallerRegistry&) = delete;

  // The threads a job of the calling thread would get now, itself included: 1 .. threads. A caller
  // (`counted`) counts among the active callers for the next few milliseconds; a worker of the pool that
  // asks for a nested job is not a caller of its own (its caller is counted already) and gets the share
  // of the callers as they are.
  unsigned share(bool counted);

  // The calling thread opens a job, and closes it: a caller with a job open is active however long the
  // job takes. Jobs nest; each open() has its close() on the same thread.
  void open();
  void close();

  // Counts the calling thread among the active callers until release() with the token returned. While
  // other callers are active too, its share is at most `shared_most` threads (0: no bound). Tokens are
  // never reused, and a hold is the thread's own, not its id's. release() on any thread; a token never
  // issued, or released already, is an rs::Error.
  uint64_t hold(unsigned shared_most);
  void release(uint64_t token);

  // Whether one caller at most has been seen since the inactive ones were last dropped.
  bool lone() const;

 private:
  using Clock = std::chrono::steady_clock;
  // A host thread that called the pool, by its serial number: active while it has a job open or a hold,
  // or asked within kActive.
  struct Caller {
    uint64_t thread;
    Clock::time_point seen;
    unsigned open = 0;         // its jobs open now (nested ones included) and its holds
    unsigned shared_most = 0;  // the bound of its share beside other callers its holds set; 0: none
  };
  struct HoldRecord {
    uint64_t token;
    uint64_t thread;  // the holder's serial number
    unsigned shared_most;
  };

  // Under mutex_.
  Caller* caller(uint64_t thread, Clock::time_point now);  // the entry, made if new
  void leave(uint64_t thread);  // one job or hold of the caller fewer
  unsigned share_among_callers(Clock::time_point now);  // once the inactive callers are dropped

  const unsigned threads_;
  const uint64_t serial_;  // this registry among all, for the share each thread keeps
  mutable std::mutex mutex_;  // guards callers_, holds_ and last_token_
  std::vector<Caller> callers_;  // host threads seen and not yet dropped
  std::vector<HoldRecord> holds_;  // holds not yet released
  uint64_t last_token_ = 0;        // the token of the latest hold
  // One more whenever callers_ gains or loses one; a thread's kept share is void once it has moved.
  // Changed under mutex_ and read without it. Relaxed: it publishes nothing (a thread that asks the
  // registry takes mutex_), and a thread that reads it late keeps its share no longer than it would keep
  // it anyway (a fraction of a millisecond).
  std::atomic<uint64_t> callers_changed_{0};
};

}  // namespace rs
