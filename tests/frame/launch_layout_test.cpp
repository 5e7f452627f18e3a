// The frame's run helpers, and the cell loops that the test kernels build on them (support/cell_loops.h),
// driven directly with hand-made launch records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/launch.h"
#include "support/cell_loops.h"

namespace {

TEST(CellLoop, HandlesExactlyCellsX1ToX2WithTheRecordsPointersAndRow) {
  std::vector<uint32_t> in = {10, 11, 12, 13, 14, 15};
  std::vector<uint32_t> out(6, 0);
  rs_launch record{};
  record.in[0] = reinterpret_cast<const uint8_t*>(&in[2]);  // the input element of cell (x1, y)
  record.out[0] = reinterpret_cast<uint8_t*>(&out[2]);
  record.current[1] = 7;

  std::vector<std::pair<uint32_t, uint32_t>> cells;
  rsCellLoopOutXY<uint32_t>(&record, 4, 7, [&](uint32_t x, uint32_t y) {
    cells.emplace_back(x, y);
    return x * 100 + y;
  });
  EXPECT_EQ(cells, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 7}, {5, 7}, {6, 7}}));
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 407, 507, 607, 0}));

  std::vector<uint32_t> inputs;
  rsCellLoopInXY<uint32_t>(&record, 4, 6, [&](uint32_t value, uint32_t x, uint32_t) { inputs.push_back(value + x); });
  EXPECT_EQ(inputs, (std::vector<uint32_t>{16, 18}));
  inputs.clear();
  rsCellLoopIn<uint32_t>(&record, 9, 10, [&](uint32_t value) { inputs.push_back(value); });
  EXPECT_EQ(inputs, (std::vector<uint32_t>{12}));
}

TEST(CellLoop, DoesNothingForAnEmptyOrReversedRun) {
  rs_launch record{};  // null pointers: touching them would crash
  int calls = 0;
  for (auto [x1, x2] : {std::pair{5u, 5u}, std::pair{6u, 5u}, std::pair{0xffffffffu, 0u}}) {
    rsCellLoopOutXY<uint32_t>(&record, x1, x2, [&](uint32_t, uint32_t) { return ++calls; });
    rsCellLoopInXY<uint32_t>(&record, x1, x2, [&](uint32_t, uint32_t, uint32_t) { ++calls; });
    rsCellLoopIn<uint32_t>(&record, x1, x2, [&](uint32_t) { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

// The run-level frame hands the body the record's pointers and row once, with the run's first cell and
// its length; an empty or reversed run never reaches the body.
TEST(RunFrame, HandsTheBodyTheRunOnceAndSkipsEmptyRuns) {
  uint32_t in = 0, out = 0;
  rs_launch record{};
  record.in[0] = reinterpret_cast<const uint8_t*>(&in);
  record.out[0] = reinterpret_cast<uint8_t*>(&out);
  record.current[1] = 11;
  std::vector<rs_run> runs;
  for (auto [x1, x2] : {std::pair{3u, 8u}, std::pair{5u, 5u}, std::pair{9u, 2u}, std::pair{0u, 0xffffffffu}})
    rsRun(&record, x1, x2, [&](rs_run run) { runs.push_back(run); });
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].in, record.in[0]);
  EXPECT_EQ(runs[0].out, record.out[0]);
  EXPECT_EQ(std::vector<uint32_t>({runs[0].x1, runs[0].cells, runs[0].y}), std::vector<uint32_t>({3, 5, 11}));
  EXPECT_EQ(std::vector<uint32_t>({runs[1].x1, runs[1].cells}), std::vector<uint32_t>({0, 0xffffffffu}));
}

// Steps of several cells while enough are left, then single cells: every cell once, in order.
TEST(RunFrame, CellsInStepsCoverEveryCellOnceInOrder) {
  for (const uint32_t cells : {0u, 1u, 3u, 4u, 5u, 8u, 11u}) {
    std::vector<uint32_t> order;
    rsCellsInSteps<4>(
        cells, [&](uint32_t i) { for (uint32_t k = 0; k < 4; ++k) order.push_back(100 + i + k); },
        [&](uint32_t i) { order.push_back(i); });
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < cells; ++i) expected.push_back(i < cells / 4 * 4 ? 100 + i : i);
    EXPECT_EQ(order, expected) << cells << " cells";
  }
}

TEST(ElementAddressing, FormsTheOffsetInUnsigned32BitArithmetic) {
  // An offset that wraps past 2^32 lands below the base plus 2^32 in both widths: stride 2^31, row 2.
  alignas(8) unsigned char object[256] = {};
  uint8_t* base = reinterpret_cast<uint8_t*>(0x1000);
  const uint32_t stride = 0x80000000u;
  std::memcpy(object + RS_ALLOCATION_BASE_OFFSET, &base, sizeof base);
  std::memcpy(object + RS_ALLOCATION_STRIDE_OFFSET, &stride, sizeof stride);
  rs_allocation handle{};
  handle.object = object;
  EXPECT_EQ(rsElementAt(handle, 3, 2, 4), base + 12);
  EXPECT_EQ(rsElementAt(handle, 3, 1, 4), base + 0x8000000Cu);
}

}  // namespace
