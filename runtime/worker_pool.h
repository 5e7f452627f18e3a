// A fixed set of worker threads that run the tasks of one job at a time; the thread that starts a job
// works on it too and returns when every task is done.
//
// Launches often come in quick succession (a stripe's colour conversion, then its transform), so a worker
// that has finished a job keeps watching for the next one for a short while before it goes to sleep, and
// the caller watches for the end of a job before it sleeps: a short launch then costs no sleep and wake-up
// round trip. The watching yields the processor, so it does not starve busy threads when there are more
// threads than cores.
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

  std::vector<std::thread> workers_;
  std::mutex job_mutex_;  // one job at a time
  std::mutex mutex_;      // guards sleeping and waking
  std::condition_variable wake_;
  std::condition_variable done_;
  // Written by the caller before it publishes a job through generation_; read by the workers after it.
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<unsigned> busy_{0};       // workers that have not yet finished the current job
  std::atomic<uint64_t> generation_{0};  // one more for every job
  std::atomic<bool> stopping_{false};
  unsigned sleepers_ = 0;  // workers asleep on wake_, under mutex_
};

}  // namespace rs
