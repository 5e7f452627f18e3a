// A fixed set of worker threads that run the tasks of one job at a time; the thread that starts a job
// works on it too and returns when every task is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  unsigned busy_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace rs
