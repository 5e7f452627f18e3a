// A fixed set of worker threads that run the tasks of one job at a time; the thread that starts a job
// works on it too and returns when every task is done.
//
// A job is finished when its tasks are, not when every worker has seen it: a worker that wakes late finds
// the job closed and leaves it alone, so a sleeping worker never holds up a launch. Launches often come in
// quick succession (a stripe's colour conversion, then its transform), so a worker that has finished keeps
// watching for the next job for a short while before it sleeps; the watching yields the processor, so it
// does not starve busy threads when there are more threads than cores.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rs {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);  // threads includes the calling one
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs task(0) .. task(count - 1), spread over the threads, and waits for all of them. Jobs from
  // several host threads are run one after another.
  void run(size_t count, const std::function<void(size_t)>& task);

 private:
  void worker_loop();
  void work();
  void wait_until(const std::function<bool()>& condition);

  std::vector<std::thread> workers_;
  std::mutex job_mutex_;  // one job at a time
  std::mutex mutex_;      // guards sleeping and waking
  std::condition_variable wake_;     // workers wait here for a job
  std::condition_variable settled_;  // the caller waits here for the end of one
  // Written by the caller before it publishes a job through generation_; read by a worker only while it
  // is inside the job (counted in inside_), which the caller waits out before it changes them.
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};      // the next task to claim
  std::atomic<size_t> finished_{0};  // tasks done
  std::atomic<uint64_t> generation_{0};  // one more for every job
  std::atomic<bool> open_{false};        // the current job still admits workers
  std::atomic<unsigned> inside_{0};      // workers inside the current job
  std::atomic<bool> stopping_{false};
  unsigned sleepers_ = 0;  // workers asleep on wake_, under mutex_
};

}  // namespace rs
