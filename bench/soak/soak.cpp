// The soak: a long mixed run of what a service does with images (read, transcode, blur, grade, fade,
// encode, write, and calls that must fail) from several threads on one shared rs::Context, checking
// that the process stays flat. Every `interval` operations all threads meet at a barrier, where no
// operation is under way and nothing of one is alive, and the process is sampled there: resident memory,
// its peak during the interval, threads, open file descriptors, memory mappings (all, and those of files)
// and the allocator's figures. After the run every later sample is compared with the first one after the start:
//   resident memory at most --rss-ratio times the first's (off under AddressSanitizer, whose allocator
//   holds freed memory back on purpose);
//   threads none more (a thread an operation started must have ended with it);
//   descriptors at most --fd-slack more; mappings at most --mapping-slack more (anonymous mappings come
//   and go with the C library's arenas and thread stacks); mappings of files (the libraries, and the
//   private instances of the compute libraries that the operations take and give back to the context,
//   whose idle ones are let go before each sample) none more.
// The report goes to standard output as Markdown; the exit status is 1 when an operation fails or a
// limit is passed, 2 for a bad command line. settings.cpp lists the options.
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inputs.h"
#include "operations.h"
#include "process_usage.h"
#include "report.h"
#include "rs/runtime.h"
#include "settings.h"

int main(int argc, char** argv) {
  const soak::Settings settings = soak::parse_settings(argc, argv);
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  rs::Context context;
  std::optional<soak::Inputs> inputs;
  try {
    inputs.emplace(context, settings.max_pixels, settings.files, settings.cube, settings.seed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak_bench: cannot prepare the inputs: %s\n", error.what());
    return 1;
  }
  soak::RunFacts facts;
  facts.context_threads = context.threads();
  facts.setup_seconds = seconds();
  std::vector<soak::Worker> workers;
  for (unsigned t = 0; t < settings.threads; ++t)
    workers.emplace_back(context, *inputs, settings.kinds, t, settings.seed * 1000003u + t + 1);

  std::vector<soak::Sample> samples;
  facts.peak_resets = soak::reset_peak();
  samples.push_back({0, facts.setup_seconds, soak::read_usage()});
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  std::string failure;

  const size_t intervals = settings.operations / settings.interval;
  // Runs on the last thread to arrive, while the others wait.
  auto sample = [&]() noexcept {
    const size_t done = samples.size() * settings.interval;
    // The context keeps the library instances and working memory of the operations for the next ones,
    // up to its bounds: let go here, so that what is left is what the operations themselves kept.
    context.release_idle();
    samples.push_back({done, seconds(), soak::read_usage()});
    soak::reset_peak();
    if (!settings.dump.empty()) soak::dump_state(settings.dump, done);
    std::fprintf(stderr, "soak_bench: %zu operations, %.0f s\n", done, seconds());
  };
  std::barrier meeting(static_cast<std::ptrdiff_t>(settings.threads), sample);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < settings.threads; ++t)
    threads.emplace_back([&, t] {
      // Each thread's share of an interval; the remainder goes to the first threads. After a failure the
      // threads stop at the next meeting (all see the flag there, as it was set before they met).
      const size_t share = settings.interval / settings.threads + (t < settings.interval % settings.threads ? 1 : 0);
      for (size_t k = 0; k < intervals && !failed; ++k) {
        try {
          workers[t].run(share);
        } catch (const std::exception& error) {
          std::lock_guard lock(failure_mutex);
          if (!failed.exchange(true)) failure = error.what();
        }
        meeting.arrive_and_wait();
      }
    });
  for (std::thread& thread : threads) thread.join();
  facts.total_seconds = seconds();
  if (failed) {
    std::fprintf(stderr, "soak_bench: an operation failed: %s\n", failure.c_str());
    return 1;
  }

  for (const soak::Worker& worker : workers) {
    for (size_t k = 0; k < soak::kOperations; ++k) facts.counts[k] += worker.counts()[k];
    facts.pixels += worker.pixels();
  }
  soak::print_report(settings, facts, samples);
  std::printf("\n%s\n", soak::limits_text(settings, samples[1].operations).c_str());
  const std::vector<std::string> over = soak::breaches(settings, samples);
  for (const std::string& breach : over) std::fprintf(stderr, "soak_bench: over the limit: %s\n", breach.c_str());
  std::printf(over.empty() ? "Within the limits.\n" : "Over the limits: %zu times.\n", over.size());
  return over.empty() ? 0 : 1;
}
