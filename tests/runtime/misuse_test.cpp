// Misuse through the raw API: each call here reached a library with a record, a handle or an allocation
// that it reads past, or a script whose library was gone. The runtime must refuse every one with its error.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "rs/runtime.h"
#include "support/test_support.h"

namespace {

using rs_test::error_of;

// What a host that knows these libraries declares.
void declare(rs::Script& script) {
  // The sizes must match what each library's code reads. The 12 bytes for add are its three int32
  // fields. For a kernel, the two numbers are the input and output element sizes, with 0 for a
  // side it does not have. A variable entry gives the element size and, when its last value is
  // true, says that the kernel touches it at each cell, so the bound allocation has to cover the
  // launched grid.
  if (script.name() == "libprobe.so") {
    script.declare_invokable("add", 12);
    script.declare_kernel("visit", 4, 0, {{"rsAllocationSeen", 4, true}});
    script.declare_kernel("stamp", 0, 4);
  } else if (script.name() == "libcrossfade.so") {
    script.declare_kernel("setImageAlpha", 0, 4, {{"rsAllocationIn", 4, true}, {"rsAllocationOut", 4, true}});
  } else if (script.name() == "libdctcoder.so") {
    script.declare_invokable("setup", 12);
    // Two uint32 values make 8 bytes. The buffer has elements of 1 byte and is not marked as
    // touched per cell, because an invokable has no grid to compare it with.
    script.declare_invokable("writeHeaders", 8, {{"rsAllocationWriteBuffer", 1}});
    script.declare_kernel("root", 4, 0, {{"rsAllocationYUV", 16, true}});
  }
}

rs::Allocation pixels(uint32_t element_size, uint32_t width, uint32_t height) {
  return rs::Allocation::create_2d(element_size, width, height);
}

// One call that must fail. When declared is false the script is used as loaded, without any sizes.
// The error is compared in full, not as a prefix.
struct Misuse {
  const char* library;
  bool declared;
  std::function<void(rs::Script&)> call;
  std::string error;
};

TEST(Misuse, EveryCallThatWouldReadPastWhatItIsGivenIsRefused) {
  // The lambdas below capture this by reference, so it has to outlive the loop that runs them.
  const rs::Allocation in64x4 = pixels(4, 64, 4);
  const Misuse cases[] = {
      // Argument records.
      {"probe", true, [](rs::Script& s) { s.invoke("add", rs::Args()); },
       "libprobe.so: invokable \"add\" reads an argument record of 12 bytes, not 0"},
      {"probe", true, [](rs::Script& s) { s.invoke("add", rs::Args().add<int32_t>(1)); },
       "libprobe.so: invokable \"add\" reads an argument record of 12 bytes, not 4"},
      {"probe", false, [](rs::Script& s) { s.invoke("add", rs::Args().add<int32_t>(1)); },
       "libprobe.so: invokable \"add\": the size of its argument record is not declared"},
      {"dctcoder", true, [](rs::Script& s) { s.invoke("setup", rs::Args()); },
       "libdctcoder.so: invokable \"setup\" reads an argument record of 12 bytes, not 0"},
      {"dctcoder", true, [](rs::Script& s) { s.invoke("writeHeaders", rs::Args().add<uint32_t>(16)); },
       "libdctcoder.so: invokable \"writeHeaders\" reads an argument record of 8 bytes, not 4"},
      // Handles an entry reads.
      {"dctcoder", true,
       [](rs::Script& s) { s.invoke("writeHeaders", rs::Args().add<uint32_t>(16).add<uint32_t>(16)); },
       "libdctcoder.so: invokable \"writeHeaders\" reads \"rsAllocationWriteBuffer\", which is not bound"},
      {"probe", true, [&](rs::Script& s) { s.launch("visit", &in64x4, nullptr); },
       "libprobe.so: launch of \"visit\" reads \"rsAllocationSeen\", which is not bound"},
      {"probe", true,
       [&](rs::Script& s) {
         // Binding succeeds although the elements are too small, since the required size belongs
         // to the kernel and not to the variable. The mismatch is found at launch.
         s.bind("rsAllocationSeen", pixels(1, 64, 4));
         s.launch("visit", &in64x4, nullptr);
       },
       "libprobe.so: launch of \"visit\" reads \"rsAllocationSeen\" with elements of 4 bytes; the allocation "
       "bound has elements of 1"},
      {"probe", true,
       [&](rs::Script& s) {
         // One row short. The input gives a grid of 64 x 4, so the cells of row 3 would fall
         // outside the 3 rows bound here.
         s.bind("rsAllocationSeen", pixels(4, 64, 3));
         s.launch("visit", &in64x4, nullptr);
       },
       "libprobe.so: launch of \"visit\" touches \"rsAllocationSeen\" at each cell up to (64, 4); the allocation "
       "bound is 64 x 3"},
      {"crossfade", true,
       [&](rs::Script& s) {
         s.bind("rsAllocationOut", in64x4);
         // A copy shares the same object, so the output passed to launch is also the allocation
         // bound to rsAllocationOut. That leaves rsAllocationIn as the only thing wanting.
         const rs::Allocation out = in64x4;
         s.launch("setImageAlpha", nullptr, &out);
       },
       "libcrossfade.so: launch of \"setImageAlpha\" reads \"rsAllocationIn\", which is not bound"},
      {"crossfade", true,
       [&](rs::Script& s) {
         s.bind("rsAllocationIn", pixels(4, 64, 1));
         s.bind("rsAllocationOut", in64x4);
         // Only one row is launched, but it is row 2. The check must use the end of the range, 3,
         // and not the number of rows, or an allocation of 1 row would seem large enough.
         s.launch("setImageAlpha", nullptr, &in64x4, {.y = rs::Range{2, 3}});
       },
       "libcrossfade.so: launch of \"setImageAlpha\" touches \"rsAllocationIn\" at each cell up to (64, 3); the "
       "allocation bound is 64 x 1"},
      {"dctcoder", true,
       [&](rs::Script& s) {
         // The element size of 16 is right, so only the height is wrong, with 2 rows against the 4
         // of the input.
         s.bind("rsAllocationYUV", pixels(16, 64, 2));
         s.launch("root", &in64x4, nullptr);
       },
       "libdctcoder.so: launch of \"root\" touches \"rsAllocationYUV\" at each cell up to (64, 4); the allocation "
       "bound is 64 x 2"},
      // The launch's own input and output.
      {"probe", true,
       [](rs::Script& s) {
         // A fitting allocation is bound first, so that the check on the bound variable passes and
         // the input's element size is what fails.
         s.bind("rsAllocationSeen", pixels(4, 64, 4));
         const rs::Allocation in = pixels(1, 64, 4);
         s.launch("visit", &in, nullptr);
       },
       "libprobe.so: launch of \"visit\": the kernel reads its input with elements of 4 bytes; the input "
       "allocation has elements of 1"},
      {"probe", true,
       [](rs::Script& s) {
         // stamp would write 4 bytes to each 2-byte element, running past the end of the
         // allocation at the last cell.
         const rs::Allocation out = pixels(2, 64, 4);
         s.launch("stamp", nullptr, &out);
       },
       "libprobe.so: launch of \"stamp\": the kernel reads its output with elements of 4 bytes; the output "
       "allocation has elements of 2"},
      {"crossfade", true,
       [&](rs::Script& s) {
         // Both variables fit the 64 x 4 grid, which leaves the 1-byte elements of the output as
         // the only fault.
         s.bind("rsAllocationIn", in64x4);
         s.bind("rsAllocationOut", in64x4);
         const rs::Allocation out = pixels(1, 64, 4);
         s.launch("setImageAlpha", nullptr, &out);
       },
       "libcrossfade.so: launch of \"setImageAlpha\": the kernel reads its output with elements of 4 bytes; the "
       "output allocation has elements of 1"},
      {"dctcoder", true,
       [](rs::Script& s) {
         s.bind("rsAllocationYUV", pixels(16, 64, 4));
         // Elements larger than declared are refused as well. The size has to be equal, not merely
         // sufficient, because a kernel stepping by 4 bytes would not land on the next 16-byte
         // element.
         const rs::Allocation in = pixels(16, 64, 4);
         s.launch("root", &in, nullptr);
       },
       "libdctcoder.so: launch of \"root\": the kernel reads its input with elements of 4 bytes; the input "
       "allocation has elements of 16"},
  };
  rs::Context context(3);
  for (const Misuse& c : cases) {
    // Loaded anew for each case, so that bindings and declarations made by one case cannot satisfy
    // the checks of the next.
    rs::Script script = rs::Script::load(context, rs_test::library(c.library));
    if (c.declared) declare(script);
    EXPECT_EQ(error_of([&] { c.call(script); }), c.error);
  }
}

TEST(Misuse, DeclarationsMustAgreeWithTheMetadata) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  // Each pair holds a declaration that contradicts the library's own text and the error expected
  // for it. A size of 0 for add is refused because its entry is a .helper_ one, which takes a
  // record, while reset is listed plainly and takes none. Signature 57 has an input but no output,
  // so an output size of 4 for visit cannot be right.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { script.declare_invokable("add", 0); },
       "libprobe.so: invokable \"add\" takes an argument record: declare its size"},
      {[&] { script.declare_invokable("reset", 4); }, "libprobe.so: invokable \"reset\" takes no arguments"},
      {[&] { script.declare_kernel("visit", 4, 4); },
       "libprobe.so: kernel \"visit\": its signature 57 has an input and no output; declare an element size for "
       "each it has, 0 for each it has not"},
      {[&] { script.declare_kernel("stamp", 0, 4, {{"counter", 4}}); },
       "libprobe.so: variable \"counter\" is not an object variable"},
      {[&] { script.declare_kernel("stamp", 0, 4, {{"rsAllocationKept", 0}}); },
       "libprobe.so: object variable \"rsAllocationKept\" declared with elements of 0 bytes"},
  };
  for (const auto& [call, error] : cases) EXPECT_EQ(error_of(call), error);
}

// Every call on a script whose library is gone, unloaded or moved away.
TEST(Misuse, AScriptUnloadedOrMovedFromRefusesEveryCall) {
  const rs::Allocation out = pixels(4, 4, 4);
  // Names, sizes and arguments here would suit a loaded probe, or fail there for another reason
  // such as a missing declaration. The check for a loaded library must come first, since the same
  // message is expected from each.
  const std::function<void(rs::Script&)> calls[] = {
      [](rs::Script& s) { (void)s.name(); },
      [](rs::Script& s) { (void)s.info(); },
      [](rs::Script& s) { (void)s.variable_index("counter"); },
      [](rs::Script& s) { (void)s.variable_size("counter"); },
      [](rs::Script& s) { s.set<int32_t>("counter", 1); },
      [](rs::Script& s) { (void)s.get<int32_t>("counter"); },
      [&](rs::Script& s) { s.bind("rsAllocationSeen", out); },
      [](rs::Script& s) { (void)s.bound("rsAllocationSeen"); },
      [](rs::Script& s) { s.invoke("reset"); },
      [](rs::Script& s) { s.invoke("add", rs::Args().add<int32_t>(1).add<int32_t>(2).add<int32_t>(3)); },
      [](rs::Script& s) { s.declare_invokable("add", 12); },
      [](rs::Script& s) { s.declare_kernel("stamp", 0, 4); },
      [&](rs::Script& s) { s.launch("stamp", nullptr, &out); },
      [&](rs::Script& s) { s.launch(2, nullptr, &out); },
      [](rs::Script& s) { (void)s.symbol("counter"); },
  };
  const std::string gone = "rs::Script: no library is loaded (the script was unloaded or moved from)";
  rs::Context context(2);
  for (const auto& call : calls) {
    // A new script for each call, so that each one is the first call made after the unload.
    rs::Script unloaded = rs::Script::load(context, rs_test::library("probe"));
    unloaded.unload();
    EXPECT_EQ(error_of([&] { call(unloaded); }), gone);
    EXPECT_EQ(error_of([&] { unloaded.unload(); }), "(no error)") << "a second unload does nothing";

    rs::Script moved = rs::Script::load(context, rs_test::library("probe"));
    // taker now holds the library, which stays loaded while the call is made. The refusal
    // therefore has to come from the state of moved itself.
    rs::Script taker = std::move(moved);
    EXPECT_EQ(error_of([&] { call(moved); }), gone);
  }
}

// A script shares its context's workers, so a launch after the context is gone still runs on them.
TEST(Misuse, AScriptLaunchesAfterItsContextIsDestroyed) {
  auto context = std::make_unique<rs::Context>(4);
  rs::Script script = rs::Script::load(*context, rs_test::library("probe"));
  // Destroyed after loading and before the launch, so the workers must be kept alive by the script
  // from here on.
  context.reset();
  const rs::Allocation out = pixels(4, 61, 45);
  script.launch("stamp", nullptr, &out, {.random_cut_seed = 3});
  // An output that is right in each cell shows that the work was done in full, not just that
  // launch returned without an error.
  for (uint32_t y = 0; y < out.height(); ++y)
    for (uint32_t x = 0; x < out.width(); ++x) ASSERT_EQ(out.at<uint32_t>(x, y), (y << 16) + 3 * x) << x << "," << y;
}

}  // namespace
