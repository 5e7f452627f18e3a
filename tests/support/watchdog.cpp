#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace rs_test {

namespace {

// How much longer than natively a test takes in this build.
constexpr int kSlowdown =
#if defined(__SANITIZE_THREAD__)
    3 *
#endif
#if defined(RS_TEST_EMULATED)
    3 *
#endif
    1;

// Arms a deadline when a test starts and disarms it when the test ends; its own thread waits for the
// deadline of the test that runs and aborts the program when the test is still running then.
class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit * kSlowdown) {}

  void OnTestProgramStart(const ::testing::UnitTest&) override { watcher_ = std::thread([this] { watch(); }); }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

  void OnTestStart(const ::testing::TestInfo& test) override {
    {
      std::lock_guard lock(mutex_);
      test_ = std::string(test.test_suite_name()) + "." + test.name();
      deadline_ = std::chrono::steady_clock::now() + limit_;
      ++started_;
      running_ = true;
    }
    changed_.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!ended_) {
      if (!running_) {
        changed_.wait(lock);
        continue;
      }
      const unsigned long long test = started_;
      if (changed_.wait_until(lock, deadline_, [&] { return ended_ || !running_ || started_ != test; })) continue;
      std::fprintf(stderr, "\n%s has run for more than %lld s, longer than it ever needs: a thread waits for "
                   "something that never comes. Aborting.\n",
                   test_.c_str(), static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::abort();
    }
  }

  const std::chrono::seconds limit_;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string test_;
  std::chrono::steady_clock::time_point deadline_;
  unsigned long long started_ = 0;
  bool running_ = false;
  bool ended_ = false;
};

}  // namespace

bool watch_each_test(std::chrono::seconds limit) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(limit));
  return true;
}

}  // namespace rs_test
