// One thread that reads the next stripe of a source while the caller encodes the current one. Reading and
// decoding rows (a PNG's inflate, say) is serial work of its own; a thread kept for the whole encode
// costs one start, where a thread per stripe would cost one for every 64 rows, and in a service with
// many encodes at once as many threads more, each with its own heap in the allocator.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace rsimage::detail {

class ReadAhead {
 public:
  // `read(turn, top)` fills stripe buffer `turn` with the rows from `top`; it runs on the reader's thread,
  // one call at a time. Throws the message of rs::thread_start_error when the thread cannot start.
  explicit ReadAhead(std::function<void(int turn, uint32_t top)> read);
  // Waits for a read in progress (its failure is dropped: the caller is already leaving), then stops.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts reading stripe `turn` from row `top`; the previous read must have been waited for.
  void start(int turn, uint32_t top);
  // Returns once the read started last is done, rethrowing its failure.
  void wait();

 private:
  struct Request {
    int turn;
    uint32_t top;
  };
  void serve();

  std::function<void(int, uint32_t)> read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Request> request_;  // a read asked for and not yet taken by the thread
  bool busy_ = false;               // a read asked for and not yet done
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it reads is made
};

}  // namespace rsimage::detail
