// The idle instances a context keeps for Script::take: handed out again, an instance is what a fresh load
// gives (variables, bindings, declarations); the context keeps only so many of a file, none that
// misbehaved, none of a file since changed, none once told to let them go, and nothing once it is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "rs/runtime.h"
#include "support/test_support.h"

namespace {

using rs_test::error_of;

TEST(InstanceCache, AnInstanceTakenAgainIsAsAFreshLoadLeavesIt) {
  rs::Context context(1);
  const rs::Allocation seen = rs::Allocation::create_1d(4, 8);
  void* counter_at = nullptr;
  {
    rs::Script script = rs::Script::take(context, rs_test::library("probe"));
    counter_at = script.symbol("counter");
    script.set<int16_t>("scale", 9);
    script.declare_invokable("add", 12);
    script.invoke("add", rs::Args().add(int32_t{1}).add(int32_t{2}).add(int32_t{3}));
    script.bind("rsAllocationSeen", seen);
    script.bind("rsAllocationKept", seen);
    EXPECT_EQ(context.idle_instances(), 0u);
  }
  EXPECT_EQ(context.idle_instances(), 1u);
  EXPECT_EQ(seen.references(), 1u) << "its destructor ran when it was given back";

  rs::Script again = rs::Script::take(context, rs_test::library("probe"));
  EXPECT_EQ(context.idle_instances(), 0u);
  EXPECT_EQ(again.symbol("counter"), counter_at) << "the same instance, taken again";
  EXPECT_EQ(again.get<int16_t>("scale"), 3);
  EXPECT_EQ(again.get<int32_t>("counter"), 0);
  EXPECT_FALSE(again.bound("rsAllocationSeen"));
  EXPECT_FALSE(again.bound("rsAllocationKept"));
  EXPECT_EQ(error_of([&] { again.invoke("add", rs::Args().add(int32_t{1}).add(int32_t{2}).add(int32_t{3})); }),
            "libprobe.so: invokable \"add\": the size of its argument record is not declared");

  // A load of its own never goes to the context.
  { rs::Script own = rs::Script::load(context, rs_test::library("probe")); }
  EXPECT_EQ(context.idle_instances(), 0u);
}

TEST(InstanceCache, KeepsABoundedNumberOfEachFileAndNoneThatKeptAHold) {
  rs::Context context(2);
  const size_t bound = context.idle_per_library();
  {
    std::vector<rs::Script> at_once;
    for (size_t i = 0; i < bound + 2; ++i) at_once.push_back(rs::Script::take(context, rs_test::library("probe")));
    at_once.push_back(rs::Script::take(context, rs_test::library("crossfade")));
  }
  EXPECT_EQ(context.idle_instances(), bound + 1);

  // probe3's destructor keeps a hold: unloading says so, and the instance is not kept.
  const rs::Allocation kept = rs::Allocation::create_1d(4, 1);
  rs::Script faulty = rs::Script::take(context, rs_test::library("probe3"));
  faulty.bind("rsAllocationKept", kept);
  EXPECT_EQ(error_of([&] { faulty.unload(); }), "libprobe3.so: .rs.dtor did not release rsAllocationKept");
  EXPECT_EQ(kept.references(), 1u);
  EXPECT_EQ(context.idle_instances(), bound + 1);

  context.release_idle();
  EXPECT_EQ(context.idle_instances(), 0u);
}

TEST(InstanceCache, InstancesOfAFileSinceChangedAreNotHandedOut) {
  const auto copy = std::filesystem::temp_directory_path() / ("rsimage-cache-" + std::to_string(::getpid()) + ".so");
  std::filesystem::copy_file(rs_test::library("probe"), copy, std::filesystem::copy_options::overwrite_existing);
  rs::Context context(2);
  {
    rs::Script first = rs::Script::take(context, copy), second = rs::Script::take(context, copy);
  }
  EXPECT_EQ(context.idle_instances(), 2u);
  // Another build of the library in its place.
  std::filesystem::copy_file(rs_test::library("probe3"), copy, std::filesystem::copy_options::overwrite_existing);
  {
    rs::Script script = rs::Script::take(context, copy);
    EXPECT_EQ(context.idle_instances(), 0u) << "both idle instances are of the old version";
  }
  EXPECT_EQ(context.idle_instances(), 1u);
  std::filesystem::remove(copy);
}

TEST(InstanceCache, AnInstanceOutlivingItsContextIsUnloadedWhenDone) {
  const rs::Allocation seen = rs::Allocation::create_1d(4, 8);
  std::optional<rs::Script> script;
  {
    rs::Context context(2);
    { rs::Script idle = rs::Script::take(context, rs_test::library("probe")); }
    script.emplace(rs::Script::take(context, rs_test::library("probe")));
    script->bind("rsAllocationSeen", seen);
  }
  EXPECT_EQ(seen.references(), 2u);
  script->unload();
  EXPECT_EQ(seen.references(), 1u);
}

}  // namespace
