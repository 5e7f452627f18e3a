// Implements ReadAhead of read_ahead.h: one reader thread, handed one request at a time under a mutex.
#include "jpeg/read_ahead.h"

#include <system_error>
#include <utility>

#include "rs/thread_start.h"

namespace rsimage::detail {

ReadAhead::ReadAhead(std::function<void(int, uint32_t)> read) : read_(std::move(read)) {
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error& error) {
    throw rs::thread_start_error(error);
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::start(int turn, uint32_t top) {
  {
    std::lock_guard lock(mutex_);
    request_ = Request{turn, top};
    busy_ = true;
  }
  changed_.notify_all();
}

void ReadAhead::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ReadAhead::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A request taken before stopping is still read to its end, so that the caller's buffer is never
    // written once the caller has left.
    changed_.wait(lock, [this] { return stopping_ || request_; });
    if (!request_) return;
    const Request request = *std::exchange(request_, std::nullopt);
    lock.unlock();
    std::exception_ptr failure;
    try {
      read_(request.turn, request.top);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace rsimage::detail
