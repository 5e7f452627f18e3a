// rs::Context owns the worker pool that launches run on. It is created once and shared by every script
// loaded into it; the thread that launches a kernel works on the launch too.
#pragma once

#include <memory>

namespace rs {

class WorkerPool;

class Context {
 public:
  // threads: how many threads work on a launch, the calling thread included; 0 means one per core.
  explicit Context(unsigned threads = 0);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  unsigned threads() const;
  WorkerPool& pool() const { return *pool_; }

 private:
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace rs
