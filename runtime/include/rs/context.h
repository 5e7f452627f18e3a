// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// rs::Context owns the worker pool that launches run on. It is created once and shared by every script
// loaded into it; the thread that launches a kernel works on the launch too. Several host threads may
// launch at once (each on its own scripts) and call parallel() at once: their launches run side by side,
// sharing the pool's workers, so one context serves any number of callers. A script shares the pool with
// its context, so it stays usable when the context is destroyed before it. The context also keeps the
// library instances that its callers are done with, for the next callers to take (Script::take), and
// the working memory of the host's operations (scratch()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace rs {

class InstanceCache;
class ScratchPool;
class WorkerPool;

class Context {
 public:
  // threads: how many threads work on a launch, the calling thread included; 0 means one per core.
  // Throws rs::Error when the system cannot start that many threads.
  explicit Context(unsigned threads = 0);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  unsigned threads() const;
  // The threads a launch or parallel() from the calling thread would get now, itself included: all of
  // threads() for a lone caller, an even share of them when several host threads use the context at
  // once (the calling one counts as such for a few milliseconds). Work cut for this many threads, such
  // as pieces sized to stay in the caches of the cores that share them, fits what it will really get.
  unsigned share() const;

  // While it lives, the thread that made it counts among the context's callers however long it pauses
  // between launches (serial work, a descheduled thread): a host that launches many times in a row,
  // such as an encoder stripe by stripe, holds one, so that the callers at once split the threads
  // evenly. While other callers use the context too, the holder's share is at most `shared_most`
  // threads (0: no bound), for work that gains less from helpers on other cores than moving its data
  // to them costs; alone, it gets every thread. Release it on any thread. The hold is the thread's own,
  // not that of its id: a thread started once the holder has ended never takes over its bound, although
  // the system may give it the same id.
  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class Context;
    Hold(std::shared_ptr<WorkerPool> pool, unsigned shared_most);
    std::shared_ptr<WorkerPool> pool_;
    uint64_t token_;  // the pool's token of this hold
  };
  [[nodiscard]] Hold hold(unsigned shared_most = 0) const { return Hold(pool_, shared_most); }

  // Runs task(0) .. task(count - 1) on the pool's threads and the calling one, and returns when all are
  // done: for a host's own per-pixel work (conversions, copies) beside the launches. A task may call it
  // again. When a task throws, the tasks not yet started are skipped and, once the started ones are done,
  // the first exception is rethrown here.
  void parallel(size_t count, const std::function<void(size_t)>& task) const;

  // Library instances the context keeps idle for Script::take, of all files together; at most
  // idle_per_library() of each file.
  size_t idle_instances() const;
  size_t idle_per_library() const;

  // Working memory for one call of a host's operation (a stripe's elements, a write buffer): a block of
  // at least `bytes` bytes, aligned to 64 bytes, its contents undefined. When the last copy of the
  // pointer goes, the block goes back to the context for the next caller, so that small calls in a row
  // neither ask the system for memory nor fault its pages in again; the context keeps a bounded number
  // of blocks idle (at most kScratchIdleBytes in all, none larger than a sixteenth of it) and frees
  // them when it goes. Throws std::bad_alloc when the system has no memory for it.
  std::shared_ptr<std::byte[]> scratch(size_t bytes) const;
  size_t idle_scratch_bytes() const;
  static constexpr size_t kScratchIdleBytes = size_t{64} << 20;

  // Unloads the idle library instances and frees the idle working memory now (those in use go back to
  // the context as before): for a long pause, or to see what the callers themselves hold.
  void release_idle();

 private:
  friend class Script;
  std::shared_ptr<WorkerPool> pool_;
  std::shared_ptr<InstanceCache> instances_;  // gone before the pool, with the idle instances in it
  std::shared_ptr<ScratchPool> scratch_;
};

}  // namespace rs
