#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rs/runtime.h"
#include "support/test_support.h"

namespace {

using rs_test::error_of;

// Both sides are prime, so blocks of 2, 4 or 8 cells never cover the grid evenly and the leftover
// edges are exercised too.
constexpr uint32_t kWidth = 37, kHeight = 23;

// The added 1 keeps cell (0, 0) from being zero, which is what an untouched cell holds. Values are
// distinct while rows have at most 1000 cells, or when there is a single row, as in the long row
// of 100000.
uint32_t cell_value(uint32_t x, uint32_t y) { return y * 1000 + x + 1; }

rs::Allocation numbered_input(uint32_t width, uint32_t height) {
  rs::Allocation in = rs::Allocation::create_2d(4, width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) in.at<uint32_t>(x, y) = cell_value(x, y);
  return in;
}

// Every cell of the grid handed exactly once, with its own input element, whatever the cut and threads.
TEST(Launch, HandsEveryCellOnceWithItsInputUnderAnyCutAndThreadCount) {
  const rs::Allocation in = numbered_input(kWidth, kHeight);
  for (unsigned threads : rs_test::thread_counts()) {
    for (uint64_t seed : {0ull, 1ull, 2ull, 977ull}) {
      rs::Context context(threads);
      rs::Script script = rs::Script::load(context, rs_test::library("probe"));
      // Must be new for each run, because visit adds to what is there and a reused allocation
      // would look like cells handed twice. Its stride is 160 bytes against 148 for the input, so
      // using one stride for both shows.
      const rs::Allocation seen = rs::Allocation::create_2d(4, kWidth, kHeight, 4 * kWidth + 12);
      script.bind("rsAllocationSeen", seen);
      script.launch("visit", &in, nullptr, {.random_cut_seed = seed});
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(seen.at<uint32_t>(x, y), cell_value(x, y))
              << "cell (" << x << ", " << y << ") threads " << threads << " seed " << seed;
    }
  }
}

TEST(Launch, WritesEachOutputElementWithItsRow) {
  rs::Context context;
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, kHeight, 4 * kWidth + 4);
  script.launch("stamp", nullptr, &out, {.random_cut_seed = 5});
  // The factor 3 is the default of the probe's scale variable. Cell (5, 2) gives 131072 + 15 =
  // 131087.
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(out.at<uint32_t>(x, y), (y << 16) + 3 * x);
}

TEST(Launch, SubRangeTouchesOnlyItsCells) {
  rs::Context context(3);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, kHeight);
  // The kernel is picked by slot here, and slot 2 is stamp. Ranges exclude their end, so this
  // covers x from 5 to 29 in row 7 only.
  script.launch(2, nullptr, &out, {.x = rs::Range{5, 30}, .y = rs::Range{7, 8}});
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool inside = y == 7 && x >= 5 && x < 30;
      // Cells outside the range must still hold the zero they were created with.
      ASSERT_EQ(out.at<uint32_t>(x, y), inside ? (y << 16) + 3 * x : 0u) << x << ", " << y;
    }
}

TEST(Launch, SplitsOneLongRowAcrossThreads) {
  rs::Context context(4);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  // With one row there is nothing to divide by rows, so sharing the work among threads means
  // cutting within the row.
  const rs::Allocation in = numbered_input(100000, 1);
  const rs::Allocation seen = rs::Allocation::create_1d(4, 100000);
  script.bind("rsAllocationSeen", seen);
  script.launch("visit", &in, nullptr);
  for (uint32_t x = 0; x < 100000; ++x) ASSERT_EQ(seen.at<uint32_t>(x), cell_value(x, 0));
}

// The runs each call of a kernel gets: whole rows on one thread (of a one-row launch too), and with a run
// length, runs of exactly that many cells from the first cell of each row of the grid (the last of a row
// what is left) on any number of threads. A random cut and a run length exclude each other.
TEST(Launch, CutsWholeRowsOnOneThreadAndRunsOfTheLengthAsked) {
  constexpr uint32_t kWhole = rs::LaunchOptions::kWholeRows;
  struct Case {
    unsigned threads;
    uint32_t height;
    rs::Range x;
    uint32_t run_length;  // asked for; 0: none
    uint32_t expected;    // the length of every run but the last of each row
  };
  const Case cases[] = {
      {1, 1, {0, kWidth}, 0, kWidth},
      {1, 3, {5, 30}, 0, 25},
      {1, kHeight, {0, kWidth}, 0, kWidth},
      {1, 2, {0, kWidth}, 1, 1},
      {4, kHeight, {0, kWidth}, 5, 5},
      {4, kHeight, {3, kWidth}, 16, 16},
      {3, 1, {0, kWidth}, kWhole, kWidth},
      {rs_test::thread_counts().back(), kHeight, {2, 35}, 40, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.height << " rows, cells " << c.x.begin << " to "
                                    << c.x.end << ", run length " << c.run_length);
    rs::Context context(c.threads);
    rs::Script script = rs::Script::load(context, rs_test::library("probe"));
    const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, c.height);
    script.launch("runs", nullptr, &out, {.x = c.x, .run_length = c.run_length});
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = c.x.begin; x < c.x.end; ++x) {
        const uint32_t place = (x - c.x.begin) % c.expected;
        const uint32_t length = std::min(c.expected, c.x.end - (x - place));
        ASSERT_EQ(out.at<uint32_t>(x, y), length << 16 | place) << "cell (" << x << ", " << y << ")";
      }
  }
  rs::Context context(2);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  const rs::Allocation out = rs::Allocation::create_2d(4, kWidth, 2);
  EXPECT_EQ(error_of([&] { script.launch("runs", nullptr, &out, {.random_cut_seed = 1, .run_length = 4}); }),
            "libprobe.so: launch of \"runs\": a random cut and a run length exclude each other");
}

// The runtime's own cut follows the work of the launch, not the threads alone: a launch too small to pay
// for waking a worker is one run per row on the caller, a larger one is cut for as many threads as its
// work is worth (rows of cells / (threads * 8) each), up to all of them; a cell may say it costs more.
TEST(Launch, CutsForTheThreadsTheWorkIsWorth) {
  struct Case {
    uint32_t width;
    uint64_t cell_bytes;  // 0: the output's 4-byte elements
    uint32_t expected;    // the length of every run but the last
  };
  const Case cases[] = {
      {4096, 0, 4096},             // 16 KiB: one thread
      {4096, 1024, 4096 / 16},     // 4 MiB: two threads
      {4096, 1 << 20, 4096 / 32},  // more than four threads' worth: all four
      {1u << 21, 0, (1u << 21) / 32},
  };
  rs::Context context(4);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " cells of " << c.cell_bytes << " bytes");
    const rs::Allocation out = rs::Allocation::create_2d(4, c.width, 1);
    script.launch("runs", nullptr, &out, {.cell_bytes = c.cell_bytes});
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint32_t place = x % c.expected;
      ASSERT_EQ(out.at<uint32_t>(x), std::min(c.expected, c.width - (x - place)) << 16 | place) << "cell " << x;
    }
  }
}

TEST(Launch, RefusesWhatTheSignatureOrTheGridDoNotAllow) {
  rs::Context context(2);
  rs::Script probe = rs::Script::load(context, rs_test::library("probe"));
  rs::Script fade = rs::Script::load(context, rs_test::library("crossfade"));
  const rs::Allocation a = rs::Allocation::create_2d(4, 8, 8);
  const rs::Allocation small = rs::Allocation::create_2d(4, 4, 8);
  EXPECT_EQ(error_of([&] { fade.launch("root", nullptr, &a); }), "libcrossfade.so: kernel \"root\" (slot 0) is absent");
  EXPECT_EQ(error_of([&] { fade.launch(7, nullptr, &a); }), "libcrossfade.so: no kernel slot 7 (there are 2)");
  EXPECT_EQ(error_of([&] { fade.launch("blend", nullptr, &a); }), "libcrossfade.so: no kernel \"blend\"");
  EXPECT_EQ(error_of([&] { fade.launch("setImageAlpha", nullptr, nullptr); }),
            "libcrossfade.so: kernel \"setImageAlpha\" needs an output allocation");
  EXPECT_EQ(error_of([&] { fade.launch("setImageAlpha", &a, &a); }),
            "libcrossfade.so: kernel \"setImageAlpha\" takes no input allocation");
  EXPECT_EQ(error_of([&] { probe.launch("visit", nullptr, nullptr); }),
            "libprobe.so: kernel \"visit\" needs an input allocation");
  EXPECT_EQ(error_of([&] { probe.launch("visit", &a, &a); }), "libprobe.so: kernel \"visit\" takes no output allocation");
  // Only x is limited, so y takes the full height of 8 and the grid ends at (5, 8), one column
  // past the width of 4.
  EXPECT_EQ(error_of([&] { probe.launch("stamp", nullptr, &small, {.x = rs::Range{0, 5}}); }),
            "libprobe.so: launch of \"stamp\": the grid up to (5, 8) does not fit the output allocation of 4 x 8");
  EXPECT_EQ(error_of([&] { probe.launch("stamp", nullptr, &a, {.y = rs::Range{6, 2}}); }),
            "libprobe.so: launch of \"stamp\": y range 6..2 is reversed");
  // Equal ends make an empty range, which is accepted, while a start beyond the end, as in 6..2,
  // is an error.
  EXPECT_EQ(error_of([&] { probe.launch("stamp", nullptr, &a, {.x = rs::Range{3, 3}}); }), "(no error)")
      << "an empty range is no error and does nothing";
}

}  // namespace
