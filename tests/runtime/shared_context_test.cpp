// One context serving many host threads at once, each with its own instances of real libraries: every
// launch must give exactly what the same launch gives when it runs alone, and the host's own parallel
// work mixed in between must be exact too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rs/runtime.h"
#include "support/blur_driver.h"
#include "support/test_support.h"

namespace {

enum class Kernel { fade, rows, columns, both };

struct Case {
  Kernel kernel;
  uint32_t width, height;
  uint32_t parameter;        // the fade's alpha, the blur's radius
  uint64_t cut_seed;         // 0: the runtime's own cut
  std::optional<rs::Range> y;  // a band of rows, for the fade
};

// Mixed kernels and sizes: single cells, single rows and columns, blocks, random cuts and sub-ranges.
const Case kCases[] = {
    {Kernel::fade, 1, 1, 200, 0, {}},
    {Kernel::fade, 211, 67, 77, 0, {}},
    {Kernel::fade, 5000, 1, 128, 0, {}},
    {Kernel::fade, 97, 41, 255, 3, {}},
    {Kernel::fade, 64, 64, 9, 0, rs::Range{10, 50}},
    {Kernel::rows, 150, 100, 7, 0, {}},
    {Kernel::rows, 3, 150, 60, 11, {}},
    {Kernel::columns, 200, 3, 1, 0, {}},
    {Kernel::columns, 120, 90, 25, 5, {}},
    {Kernel::both, 77, 55, 13, 0, {}},
    {Kernel::both, 1, 40, 254, 0, {}},
    {Kernel::both, 160, 120, 3, 17, {}},
};
constexpr size_t kCaseCount = std::size(kCases);

// A host thread's own script instances, all on one context.
struct Scripts {
  rs::Script fade;
  stacksmooth_test::Blurrer blur;
  explicit Scripts(rs::Context& context)
      : fade(rs::Script::load(context, rs_test::library("crossfade"))), blur(context) {}

  // The case's result on inputs made from its number; the same bytes wherever and however it runs.
  std::vector<std::byte> run(size_t number) {
    const Case& c = kCases[number];
    const uint64_t seed = 1000 + 10 * number;
    rs::LaunchOptions options{.y = c.y, .random_cut_seed = c.cut_seed};
    if (c.kernel == Kernel::fade) {
      const rs::Allocation first = rs::Allocation::create_2d(4, c.width, c.height);
      const rs::Allocation second = rs::Allocation::create_2d(4, c.width, c.height);
      const rs::Allocation out = rs::Allocation::create_2d(4, c.width, c.height);
      rs_test::fill_random(first, seed);
      rs_test::fill_random(second, seed + 1);
      fade.bind("rsAllocationIn", first);
      fade.bind("rsAllocationOut", second);
      fade.set<uint8_t>("alpha", static_cast<uint8_t>(c.parameter));
      fade.launch("setImageAlpha", nullptr, &out, options);
      return rs_test::contents(out);
    }
    const rs::Allocation image = stacksmooth_test::make_image(c.width, c.height);
    rs_test::fill_random(image, seed);
    if (c.kernel != Kernel::columns) blur.rows(image, c.parameter, options);
    if (c.kernel != Kernel::rows) blur.columns(image, c.parameter, options);
    return rs_test::contents(image);
  }
};

std::vector<std::vector<std::byte>> results_alone() {
  rs::Context context(1);
  Scripts scripts(context);
  std::vector<std::vector<std::byte>> results;
  for (size_t i = 0; i < kCaseCount; ++i) results.push_back(scripts.run(i));
  return results;
}

// The host's own per-element work: a table of values, and among the tasks some that spread a small job
// of their own over the pool.
std::string parallel_fault(const rs::Context& context, size_t count, uint64_t salt) {
  std::vector<uint64_t> values(count);
  context.parallel(count, [&](size_t i) {
    if (i % 16 == 5) {
      uint64_t inner[24];
      context.parallel(std::size(inner), [&](size_t j) { inner[j] = salt * j; });
      uint64_t sum = 0;
      for (uint64_t v : inner) sum += v;
      values[i] = sum + i;
    } else {
      values[i] = salt ^ (i * 0x9e3779b97f4a7c15ull);
    }
  });
  const uint64_t inner_sum = salt * (23 * 24 / 2);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t want = i % 16 == 5 ? inner_sum + i : salt ^ (i * 0x9e3779b97f4a7c15ull);
    if (values[i] != want) return "parallel element " + std::to_string(i) + " of " + std::to_string(count);
  }
  return {};
}

TEST(SharedContext, ConcurrentLaunchesAndParallelCallsGiveTheirResultsAlone) {
  const std::vector<std::vector<std::byte>> alone = results_alone();
  constexpr unsigned kHostThreads = 10, kRounds = 40;
  for (unsigned threads : {2u, std::max(1u, std::thread::hardware_concurrency()) + 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    rs::Context context(threads);
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<std::thread> hosts;
    for (unsigned t = 0; t < kHostThreads; ++t)
      hosts.emplace_back([&, t] {
        auto report = [&](const std::string& fault) {
          std::lock_guard lock(mutex);
          faults.push_back("host thread " + std::to_string(t) + ": " + fault);
        };
        try {
          Scripts scripts(context);
          for (unsigned round = 0; round < kRounds; ++round) {
            // Each thread walks the cases in its own order, so different kernels and sizes overlap.
            const size_t number = (t * 5 + round * (t % 3 + 1)) % kCaseCount;
            if (scripts.run(number) != alone[number]) report("case " + std::to_string(number) + " differs");
            if ((round + t) % 3 == 0)
              if (std::string fault = parallel_fault(context, 50 + 37 * round, t * 100 + round); !fault.empty())
                report(fault);
          }
        } catch (const std::exception& error) {
          report(error.what());
        }
      });
    for (std::thread& host : hosts) host.join();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
  }
}

// Many host threads taking instances of one library from one context and giving them back: each
// instance is with one caller at a time, and each caller finds it as a fresh load leaves it.
TEST(SharedContext, HandsEachIdleInstanceToOneCallerAtATime) {
  constexpr unsigned kHostThreads = 12, kRounds = 150;
  rs::Context context(4);
  std::mutex mutex;
  std::set<void*> in_use;  // the instances taken and not yet given back, by the address of a variable
  std::vector<std::string> faults;
  std::vector<std::thread> hosts;
  for (unsigned t = 0; t < kHostThreads; ++t)
    hosts.emplace_back([&, t] {
      auto report = [&](const std::string& fault) {
        std::lock_guard lock(mutex);
        faults.push_back("host thread " + std::to_string(t) + ": " + fault);
      };
      try {
        for (unsigned round = 0; round < kRounds; ++round) {
          rs::Script script = rs::Script::take(context, rs_test::library("probe"));
          void* const instance = script.symbol("counter");
          {
            std::lock_guard lock(mutex);
            if (!in_use.insert(instance).second) report("an instance in use was taken again");
          }
          if (script.get<int32_t>("counter") != 0 || script.get<int16_t>("scale") != 3)
            report("an instance taken again was not as loaded");
          const int32_t mine = static_cast<int32_t>(t * 1000 + round + 1);
          script.set<int32_t>("counter", mine);
          script.set<int16_t>("scale", static_cast<int16_t>(t));
          std::this_thread::yield();
          if (script.get<int32_t>("counter") != mine) report("another caller changed an instance in use");
          {
            std::lock_guard lock(mutex);
            in_use.erase(instance);
          }
        }
      } catch (const std::exception& error) {
        report(error.what());
      }
    });
  for (std::thread& host : hosts) host.join();
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_LE(context.idle_instances(), context.idle_per_library());
  EXPECT_GE(context.idle_instances(), 1u);
}

}  // namespace

// One thread unloads its instance and stays alive, then another loads one, probably where the first
// lived; the only order between them is a relaxed flag, which race detectors do not count as
// synchronisation. The runtime's own loading must order the second instance's start-up after the first
// one's unloading. Only a race detector sees the fault, so only the ThreadSanitizer build runs the case.
TEST(LibraryInstances, LoadedWhereAnotherThreadUnloadedOneIsNoRace) {
  // Contexts of their own: one shared context would order the two through its reference count.
  rs::Context context_first(2), context_second(2);
  std::atomic<bool> unloaded{false}, loaded{false};
  auto blur_once = [&](rs::Context& context) {
    stacksmooth_test::Blurrer blur(context);
    const rs::Allocation image = stacksmooth_test::make_image(9, 5);
    rs_test::fill_random(image, 3);
    blur.rows(image, 2, {});
  };
  std::thread first([&] {
    blur_once(context_first);
    unloaded.store(true, std::memory_order_relaxed);
    while (!loaded.load(std::memory_order_relaxed)) std::this_thread::yield();
  });
  std::thread second([&] {
    while (!unloaded.load(std::memory_order_relaxed)) std::this_thread::yield();
    // Holding the descriptor number the first instance had: the second one's differs, as it does when
    // many threads load at once (a reused number would order the two through the descriptor).
    const int taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    blur_once(context_second);
    if (taken >= 0) ::close(taken);
    loaded.store(true, std::memory_order_relaxed);
  });
  first.join();
  second.join();
}
