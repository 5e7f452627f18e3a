// rs::Context: a thin owner of its worker pool, shared with every Hold so that a hold may outlive the
// context that gave it, of its cache of idle library instances and of its idle working memory; threads 0
// means one per core.
#include "rs/context.h"

#include <thread>
#include <utility>

#include "instance_cache.h"
#include "scratch_pool.h"
#include "worker_pool.h"

namespace rs {

Context::Context(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  pool_ = std::make_shared<WorkerPool>(threads);
  // As many idle instances of a library as callers can use at once: one per thread of the context, each
  // calling thread working on a launch of its own.
  instances_ = std::make_shared<InstanceCache>(std::max(2u, threads));
  // Two blocks of a size for each thread: an encoder's coefficients and YCbCr elements, say.
  scratch_ = std::make_shared<ScratchPool>(2 * size_t{std::max(2u, threads)}, kScratchIdleBytes);
}

Context::~Context() = default;

unsigned Context::threads() const { return pool_->threads(); }

unsigned Context::share() const { return pool_->share(); }

Context::Hold::Hold(std::shared_ptr<WorkerPool> pool, unsigned shared_most)
    : pool_(std::move(pool)), token_(pool_->hold(shared_most)) {}

Context::Hold::Hold(Hold&& other) noexcept : pool_(std::move(other.pool_)), token_(other.token_) {}

// A hold releases its own token once (a moved-from hold has no pool), which the pool cannot refuse.
Context::Hold::~Hold() {
  if (pool_) pool_->release(token_);
}

size_t Context::idle_instances() const { return instances_->idle(); }
size_t Context::idle_per_library() const { return instances_->idle_per_library(); }

std::shared_ptr<std::byte[]> Context::scratch(size_t bytes) const { return scratch_->take(bytes); }
size_t Context::idle_scratch_bytes() const { return scratch_->idle_bytes(); }

void Context::release_idle() {
  instances_->clear();
  scratch_->clear();
}

void Context::parallel(size_t count, const std::function<void(size_t)>& task) const { pool_->run(count, task); }

}  // namespace rs
