#include "rs/context.h"

#include <thread>

#include "worker_pool.h"

namespace rs {

Context::Context(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  pool_ = std::make_shared<WorkerPool>(threads);
}

Context::~Context() = default;

unsigned Context::threads() const { return pool_->threads(); }

unsigned Context::share() const { return pool_->share(); }

void Context::parallel(size_t count, const std::function<void(size_t)>& task) const { pool_->run(count, task); }

}  // namespace rs
