// The worker pool on its own: several callers at once, nested jobs, a task that throws, a worker
// thread that cannot be started, and the share of the threads each caller gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "rs/runtime.h"
#include "support/test_support.h"
#include "support/watchdog.h"
#include "worker_pool.h"

namespace {

// The tests of this program wait for other threads; one that waits for what never comes (a pool that
// loses a count of its tasks, say) ends the program well before ctest's timeout, naming itself. The
// slowest takes about a second.
[[maybe_unused]] const bool kWatched = rs_test::watch_each_test(std::chrono::seconds(30));

unsigned many_threads() { return std::max(1u, std::thread::hardware_concurrency()) + 3; }

// Lets `parties` threads through only once all have arrived; a party that waits longer than any real
// schedule needs gives up and reports it, so a pool that serialises its callers fails instead of hanging.
class Rendezvous {
 public:
  explicit Rendezvous(unsigned parties) : waiting_(parties) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  unsigned waiting_;
};

// Each of several callers runs a job whose first task can only end once the first task of every other
// caller's job has started: with one worker, this needs the callers' jobs to be open at the same time,
// each caller running its own tasks while the worker is held up in someone else's.
TEST(WorkerPool, CallersOnOneContextRunTheirJobsAtTheSameTime) {
  constexpr unsigned kCallers = 4;
  rs::Context context(2);
  Rendezvous rendezvous(kCallers);
  std::atomic<unsigned> met{0}, ran{0};
  std::vector<std::thread> callers;
  for (unsigned c = 0; c < kCallers; ++c)
    callers.emplace_back([&] {
      context.parallel(2, [&](size_t i) {
        if (i == 0 && rendezvous.arrive_and_wait()) met.fetch_add(1);
        ran.fetch_add(1);
      });
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(met.load(), kCallers) << "the callers' jobs ran one after another";
  EXPECT_EQ(ran.load(), 2 * kCallers);
}

TEST(WorkerPool, ATaskMayRunAJobOfItsOwn) {
  rs::Context context(4);
  constexpr size_t kOuter = 9, kInner = 40;
  std::vector<std::atomic<unsigned>> hits(kOuter * kInner);
  context.parallel(kOuter, [&](size_t i) {
    context.parallel(kInner, [&](size_t j) { hits[i * kInner + j].fetch_add(1); });
  });
  for (size_t k = 0; k < hits.size(); ++k) ASSERT_EQ(hits[k].load(), 1u) << "task " << k;
}

// A task that throws: the caller gets the first exception only once no task is running any more, every
// task ran at most once (on one thread exactly those up to the throw), and the pool carries on working.
TEST(WorkerPool, AThrowingTaskSettlesTheJobBeforeItsExceptionReachesTheCaller) {
  struct Case {
    const char* what;
    unsigned threads;
    size_t count;
    std::function<bool(size_t)> throws;
  };
  const Case cases[] = {
      {"the first task, one thread", 1, 50, [](size_t i) { return i == 0; }},
      {"the first task", 4, 300, [](size_t i) { return i == 0; }},
      {"the last task", 4, 300, [](size_t i) { return i == 299; }},
      {"every task", 4, 300, [](size_t) { return true; }},
      {"every 37th task, more threads than cores", many_threads(), 600, [](size_t i) { return i % 37 == 36; }},
      {"two tasks", 2, 2, [](size_t i) { return i == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs::Context context(c.threads);
    std::atomic<int> active{0};
    std::vector<std::atomic<unsigned>> runs(c.count);
    std::string message = "(no exception)";
    try {
      context.parallel(c.count, [&](size_t i) {
        active.fetch_add(1);
        runs[i].fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        active.fetch_sub(1);
        if (c.throws(i)) throw std::runtime_error("task " + std::to_string(i));
      });
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(active.load(), 0) << "tasks still running after the exception reached the caller";
    size_t first_thrower = c.count;
    for (size_t i = 0; i < c.count; ++i) {
      ASSERT_LE(runs[i].load(), 1u) << "task " << i;
      if (c.throws(i) && first_thrower == c.count) first_thrower = i;
    }
    ASSERT_EQ(message.rfind("task ", 0), 0u) << message;
    const size_t thrower = std::stoul(message.substr(5));
    EXPECT_TRUE(c.throws(thrower) && runs[thrower].load() == 1) << message;
    if (c.threads == 1) {
      for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), i <= first_thrower ? 1u : 0u) << "task " << i;
    }

    std::vector<size_t> squares(1000);
    context.parallel(squares.size(), [&](size_t i) { squares[i] = i * i; });
    for (size_t i = 0; i < squares.size(); ++i) ASSERT_EQ(squares[i], i * i);
  }
}

// Starts threads as std::thread does, except that the one with the given number fails as thread creation
// fails when the system has no more threads to give; counts the threads that have ended.
struct FailingStart {
  unsigned fail_at;
  unsigned calls = 0;
  std::atomic<unsigned> ended{0};

  rs::WorkerPool::ThreadFactory factory() {
    return [this](std::function<void()> body) {
      if (calls++ == fail_at) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread([this, body = std::move(body)] {
        body();
        ended.fetch_add(1);
      });
    };
  }
};

TEST(WorkerPool, AWorkerThatCannotStartIsAClearErrorOnceTheStartedOnesHaveStopped) {
  struct Case {
    unsigned threads, fail_at;
  };
  for (const Case& c : {Case{2, 0}, Case{8, 3}, Case{8, 6}}) {
    FailingStart start{c.fail_at};
    EXPECT_EQ(rs_test::error_of([&] { rs::WorkerPool pool(c.threads, start.factory()); }),
              "could not start a worker thread (Resource temporarily unavailable): ask for fewer --jobs or --threads");
    EXPECT_EQ(start.ended.load(), c.fail_at) << "the workers started before the failure were not stopped";
  }
}

TEST(WorkerPool, StartsItsWorkersThroughTheFactoryItIsGiven) {
  FailingStart start{~0u};
  {
    rs::WorkerPool pool(6, start.factory());
    EXPECT_EQ(pool.threads(), 6u);
    std::vector<int> doubled(500);
    pool.run(doubled.size(), [&](size_t i) { doubled[i] = 2 * static_cast<int>(i); });
    for (size_t i = 0; i < doubled.size(); ++i) ASSERT_EQ(doubled[i], 2 * static_cast<int>(i));
  }
  EXPECT_EQ(start.calls, 5u);
  EXPECT_EQ(start.ended.load(), 5u);
}

// A job given a number of threads never has more working on it at once, whatever the pool has; given
// one, the caller runs every task itself. Every task still runs exactly once.
TEST(WorkerPool, AJobUsesNoMoreThreadsThanItIsGiven) {
  rs::WorkerPool pool(8);
  for (const unsigned limit : {1u, 2u, 5u}) {
    SCOPED_TRACE("threads " + std::to_string(limit));
    constexpr size_t kTasks = 64;
    std::vector<std::atomic<unsigned>> runs(kTasks);
    std::atomic<unsigned> active{0}, most{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    pool.run(kTasks, [&](size_t i) {
      const unsigned now = active.fetch_add(1) + 1;
      for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      runs[i].fetch_add(1);
      active.fetch_sub(1);
    }, limit);
    for (size_t i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1u) << "task " << i;
    EXPECT_LE(most.load(), limit);
    EXPECT_LE(threads.size(), limit);
    if (limit == 1) {
      EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
    }
  }
}

// Host threads with jobs open at the same time split the threads evenly, rounded down (one each when
// there are more callers than threads); once they are gone, a lone caller gets every thread again.
TEST(WorkerPool, CallersActiveAtOnceSplitTheThreads) {
  struct Case {
    unsigned threads, callers;
    std::multiset<unsigned> shares;
  };
  const Case cases[] = {
      {7, 3, {2, 2, 2}},
      {15, 4, {3, 3, 3, 3}},
      {4, 4, {1, 1, 1, 1}},
      {3, 5, {1, 1, 1, 1, 1}},
      {2, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.callers) + " callers of " + std::to_string(c.threads) + " threads");
    rs::WorkerPool pool(c.threads);
    Rendezvous opened(c.callers);
    std::latch measured(c.callers);
    std::mutex mutex;
    std::multiset<unsigned> shares;
    std::vector<std::thread> callers;
    for (unsigned k = 0; k < c.callers; ++k)
      callers.emplace_back([&] {
        const std::thread::id self = std::this_thread::get_id();
        bool asked = false;
        // Two tasks on two threads at most: a helper that takes one waits inside it until every caller
        // has asked, so the caller always runs the other itself, inside its open job, and waits too.
        pool.run(2, [&](size_t) {
          if (std::this_thread::get_id() != self) return measured.wait();
          if (std::exchange(asked, true)) return;
          const bool all_open = opened.arrive_and_wait();
          // Past the time a thread keeps the share it was told before its job opened.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const unsigned share = pool.share();
          {
            std::lock_guard lock(mutex);
            shares.insert(share);
          }
          // Every job stays open until all have asked.
          measured.arrive_and_wait();
          EXPECT_TRUE(all_open) << "the callers' jobs were not open at the same time";
        }, 2);
      });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(shares, c.shares);
    // Long past the time a caller counts once its last job closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unsigned lone = 0;
    std::thread([&] { lone = pool.share(); }).join();
    EXPECT_EQ(lone, c.threads);
  }
}

// A hold keeps its thread among the callers while it makes no launch at all, and bounds its share
// while another caller is active; alone, the holder gets every thread.
TEST(WorkerPool, AHoldKeepsItsThreadCountedAndBoundsItsShareBesideOthers) {
  rs::Context context(6);
  const rs::Context::Hold bounded = context.hold(1);
  EXPECT_EQ(context.share(), 6u) << "alone";
  std::optional<rs::Context::Hold> other;
  unsigned other_share = 0;
  std::thread([&] {
    other.emplace(context.hold());
    other_share = context.share();
  }).join();
  EXPECT_EQ(other_share, 3u) << "an unbounded holder beside one other caller";
  EXPECT_EQ(context.share(), 1u) << "the bounded holder beside another";
  // Long past the time a caller counts without a hold or a job open.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(context.share(), 1u) << "the other holder stopped counting while it launched nothing";
  other.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(context.share(), 6u) << "alone again";
}

// A hold is its token's and its thread's, not its thread id's: the threads started after the holder has
// ended, which the system often gives the holder's id again, get no part of its bound, while the hold
// still counts among the callers until it is released. A token released already, or never issued, is
// refused.
TEST(WorkerPool, AHoldBelongsToItsTokenNotToAThreadIdThatComesAgain) {
  rs::WorkerPool pool(4);
  uint64_t token = 0;
  std::thread::id holder;
  std::thread([&] {
    holder = std::this_thread::get_id();
    token = pool.hold(1);
  }).join();
  unsigned bounded = 0, same_id = 0;
  for (int i = 0; i < 200; ++i) {
    // Long past the time the thread before counts as a caller: each thread shares the pool with the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::thread([&] {
      same_id += std::this_thread::get_id() == holder;
      bounded += pool.share() != 2;
    }).join();
  }
  EXPECT_EQ(bounded, 0u) << "of 200 threads after the holder (" << same_id << " of them with its id)";
  pool.release(token);
  EXPECT_EQ(rs_test::error_of([&] { pool.release(token); }),
            "cannot release hold " + std::to_string(token) +
                " of the worker pool: it was never taken or is released already");
  EXPECT_EQ(rs_test::error_of([&] { pool.release(token + 1); }),
            "cannot release hold " + std::to_string(token + 1) +
                " of the worker pool: it was never taken or is released already");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  unsigned lone = 0;
  std::thread([&] { lone = pool.share(); }).join();
  EXPECT_EQ(lone, 4u) << "the released hold still counts";
}

}  // namespace
