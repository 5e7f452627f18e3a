// The working memory a context lends its callers: a block given back is handed out again for a request
// of its size, the context keeps a bounded amount idle and never a very large block, and a block may
// outlive its context.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "rs/runtime.h"

namespace {

TEST(Scratch, ABlockGivenBackIsLentAgainAndTheIdleOnesAreBounded) {
  rs::Context context(2);
  std::byte* first = nullptr;
  {
    const std::shared_ptr<std::byte[]> block = context.scratch(100000);
    first = block.get();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    block[99999] = std::byte{1};  // all of it is there
  }
  EXPECT_EQ(context.idle_scratch_bytes(), size_t{128} << 10) << "kept, at its size class";
  EXPECT_EQ(context.scratch(70000).get(), first) << "the same class: the same block";
  EXPECT_NE(context.scratch(30000).get(), first) << "a smaller class gets a block of its own";

  { const auto large = context.scratch(rs::Context::kScratchIdleBytes / 8); }
  EXPECT_EQ(context.idle_scratch_bytes(), (size_t{128} << 10) + (size_t{32} << 10)) << "a very large block is not kept";

  // Many blocks of one size at once: only so many stay idle.
  {
    std::vector<std::shared_ptr<std::byte[]>> blocks;
    for (int i = 0; i < 64; ++i) blocks.push_back(context.scratch(size_t{1} << 20));
  }
  EXPECT_LT(context.idle_scratch_bytes(), size_t{64} << 20);

  context.release_idle();
  EXPECT_EQ(context.idle_scratch_bytes(), 0u);
}

TEST(Scratch, ABlockMayOutliveItsContext) {
  std::shared_ptr<std::byte[]> block;
  {
    rs::Context context(1);
    block = context.scratch(5000);
  }
  block[4999] = std::byte{7};
  block.reset();  // freed, with no context to go back to
}

}  // namespace
