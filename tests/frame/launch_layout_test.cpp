// The entry loops of the frame, driven directly with hand-made launch records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/launch.h"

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
