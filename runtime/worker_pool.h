// A fixed set of worker threads shared by every job open at the time: several host threads may run jobs
// on one pool at once, each working on its own job, and the workers spread over the open jobs.
//
// A job is finished when its tasks are, not when every worker has seen it: a worker that wakes late finds
// nothing left to claim and leaves the job alone, so neither a sleeping nor a descheduled worker holds up
// a job. A job lives on the heap, shared by its caller and the workers that joined it, so the caller
// returns as soon as the last task is done without waiting for the helpers to step out. A lone caller's
// jobs often come in quick succession (a stripe's colour conversion, then its transform), so a worker that
// finds nothing to do keeps watching for the next job for a short while before it sleeps, when there is
// one caller; the watching yields the processor, so it does not starve busy threads when there are more
// threads than cores. With several callers the workers sleep at once: the callers' own serial work wants
// the processors.
//
// When several host threads use the pool at once, each job gets at most its caller's share of the threads,
// which the pool's CallerRegistry keeps (caller_registry.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "caller_registry.h"

namespace rs {

class WorkerPool {
 public:
  // Starts one worker thread running `body`. The pool's own is std::thread; tests put one in its place
  // that fails as thread creation fails when the system has no threads to give.
  using ThreadFactory = std::function<std::thread(std::function<void()> body)>;

  // threads includes the calling one. A worker that cannot be started is an rs::Error naming the system's
  // reason, after the workers started before it have been stopped.
  explicit WorkerPool(unsigned threads, const ThreadFactory& start = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The threads a job of the calling thread would get now, itself included: 1 .. threads(). Counts the
  // calling host thread among the active callers for the next few milliseconds. Cheap enough to ask
  // before every launch: a thread's answer is kept for a fraction of a millisecond.
  unsigned share();
  // Counts the calling thread among the active callers, however long it pauses between jobs, until
  // release() with the token returned: for a host thread that makes many launches in a row. While other
  // callers are active too, its share is at most `shared_most` threads (0: no bound). Tokens are never
  // reused, and a hold is the thread's own, not its id's: a thread started after the holder ended, whose
  // id the system may give again, has no part in it. release() on any thread; a token that this pool
  // never issued, or released already, is an rs::Error.
  uint64_t hold(unsigned shared_most) { return callers_.hold(shared_most); }
  void release(uint64_t token) { callers_.release(token); }

  // Runs task(0) .. task(count - 1), spread over the calling thread and the workers, and returns when all
  // of them are done. Any number of host threads may call it at once, and a task may call it again. When
  // a task throws, the tasks not yet claimed are skipped, the claimed ones finish, and then the first
  // exception is rethrown here.
  void run(size_t count, const std::function<void(size_t)>& task) { run(count, task, share()); }
  // The same on at most `threads` threads, the calling one included (a share asked for before, for
  // instance to cut the work for it): with 1 the calling thread runs every task itself.
  void run(size_t count, const std::function<void(size_t)>& task, unsigned threads);

 private:
  struct Job;

  void worker_loop();
  std::shared_ptr<Job> pick() const;  // under mutex_
  bool is_worker() const;
  void work(Job& job);
  void finish(Job& job, size_t tasks);
  void stop();

  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;  // guards open_, sleepers_, the helper counts and sleeping and waking
  std::condition_variable wake_;  // workers wait here for a job
  std::vector<std::shared_ptr<Job>> open_;  // jobs that may still have tasks to claim, oldest first
  // One more for every job opened, and whether the pool is stopping: both changed under mutex_ and read
  // there, and read outside it by a watching worker only as a sign to look again under mutex_. Relaxed:
  // neither publishes anything; mutex_ does.
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> stopping_{false};
  unsigned sleepers_ = 0;  // workers asleep on wake_
  CallerRegistry callers_;  // the host threads with jobs or holds, and their shares
};

}  // namespace rs
