/*
 * Checks how rs::Allocation lays out, shares and releases its memory, both for memory it creates
 * and for host memory it adopts. The raw rsAllocation and rsElementAt functions are called on a
 * handle built from an allocation's object pointer, and their answers are compared with the C++
 * accessors. Ownership is observed from outside, through references() for the counted object and
 * through a weak_ptr for adopted memory. Bad shapes and mismatched accesses must throw rs::Error.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/allocation.h"
#include "rs/runtime.h"

namespace {

rs_allocation handle_of(const rs::Allocation& allocation) {
  rs_allocation handle{};
  handle.object = allocation.object();
  return handle;
}

TEST(Allocation, LibrariesReachBaseStrideAndElementsThroughTheHandle) {
  const rs::Allocation a = rs::Allocation::create_2d(4, 5, 3, 32);  // rows padded to 32 bytes
  const rs_allocation handle = handle_of(a);
  EXPECT_EQ(rsAllocationBase(handle), reinterpret_cast<uint8_t*>(a.data()));
  EXPECT_EQ(rsAllocationStride(handle), 32u);
  a.at<uint32_t>(4, 2) = 0xdeadbeef;
  // Row 2 starts at byte 64 and element 4 lies 16 bytes into it, so byte 80. With unpadded rows of
  // 20 bytes it would be byte 56, so a lookup that ignores the stride fails here.
  EXPECT_EQ(rsElementAt(handle, 4, 2, 4), reinterpret_cast<uint8_t*>(a.data()) + 2 * 32 + 16);
  EXPECT_EQ(rsGetElementAt<uint32_t>(handle, 4, 2), 0xdeadbeefu);
}

TEST(Allocation, StartsZeroedWithTheRequestedShape) {
  const rs::Allocation a = rs::Allocation::create_2d(16, 7, 9);
  EXPECT_EQ(a.stride(), 7u * 16);
  EXPECT_EQ(a.size_bytes(), 7u * 16 * 9);
  EXPECT_TRUE(a.is_2d());
  for (std::byte b : a.bytes()) ASSERT_EQ(b, std::byte{0});
  const rs::Allocation line = rs::Allocation::create_1d(4, 11);
  EXPECT_FALSE(line.is_2d());
  EXPECT_EQ(line.height(), 1u);
  EXPECT_EQ(line.width(), 11u);
}

TEST(Allocation, CopiesShareOneCountedObject) {
  rs::Allocation a = rs::Allocation::create_1d(4, 4);
  EXPECT_EQ(a.references(), 1u);
  {
    const rs::Allocation copy = a;
    EXPECT_EQ(a.references(), 2u);
    EXPECT_TRUE(copy == a);
    // Moving passes on a's hold without adding one, so the count stays at 2, held by copy and
    // moved. Assigning back makes it 3, and the end of the block drops two.
    rs::Allocation moved = std::move(a);
    EXPECT_EQ(moved.references(), 2u);
    a = moved;
  }
  EXPECT_EQ(a.references(), 1u);
}

TEST(Allocation, RefusesShapesItCannotAddressOrAccess) {
  EXPECT_THROW(rs::Allocation::create_1d(0, 4), rs::Error);
  EXPECT_THROW(rs::Allocation::create_2d(4, 0, 4), rs::Error);
  EXPECT_THROW(rs::Allocation::create_2d(4, 8, 2, 16), rs::Error);           // stride shorter than a row
  EXPECT_THROW(rs::Allocation::create_2d(16, 65536, 65536), rs::Error);      // 64 GiB: beyond 32-bit offsets
  EXPECT_THROW(rs::Allocation::create_2d(4, 1u << 30, 2), rs::Error);       // a row beyond a 32-bit stride
  const rs::Allocation a = rs::Allocation::create_2d(4, 3, 3);
  // The type's size must equal the element size of 4, and indexes run from 0 to 2, so 3 is already
  // outside.
  EXPECT_THROW(a.at<uint16_t>(0, 0), rs::Error);
  EXPECT_THROW(a.at<uint32_t>(3, 0), rs::Error);
  EXPECT_THROW(a.at<uint32_t>(0, 3), rs::Error);
}

}  // namespace

namespace {

TEST(Allocation, AdoptedHostMemoryIsUsedInPlaceAndKeptAliveByEveryReference) {
  auto memory = std::make_shared<std::vector<uint32_t>>(6 * 4, 7u);  // 4 rows of 6 elements, stride 24
  std::weak_ptr<std::vector<uint32_t>> watch = memory;
  rs::Allocation a = rs::Allocation::adopt_2d(memory->data(), 4, 5, 4, 24, memory);
  memory.reset();
  EXPECT_EQ(a.data(), reinterpret_cast<std::byte*>(watch.lock()->data()));
  EXPECT_EQ(a.at<uint32_t>(4, 3), 7u);  // nothing was zeroed
  a.at<uint32_t>(1, 2) = 99;
  // A stride of 24 bytes is 6 elements, so (1, 2) is vector index 13. The sixth element of a row
  // is padding.
  EXPECT_EQ((*watch.lock())[2 * 6 + 1], 99u);
  rs_allocation handle = handle_of(a);
  EXPECT_EQ(rsAllocationStride(handle), 24u);
  const rs::Allocation copy = a;
  a = rs::Allocation();
  EXPECT_FALSE(watch.expired());
  rs::Allocation last = copy;
  static_cast<void>(last);
}

TEST(Allocation, AdoptedMemoryIsReleasedWithTheLastReference) {
  auto memory = std::make_shared<std::vector<uint32_t>>(16);
  std::weak_ptr<std::vector<uint32_t>> watch = memory;
  // Taken before the call because the move of memory in the same argument list could empty the
  // pointer before data() is read.
  uint32_t* data = memory->data();
  { rs::Allocation a = rs::Allocation::adopt_2d(data, 4, 4, 4, 0, std::move(memory)); }
  EXPECT_TRUE(watch.expired());
  uint32_t plain[4];
  EXPECT_THROW(rs::Allocation::adopt_2d(nullptr, 4, 1, 1, 0), rs::Error);
  EXPECT_THROW(rs::Allocation::adopt_2d(plain, 4, 4, 1, 8), rs::Error);  // stride shorter than a row
}

}  // namespace
