/*
 * Checks the life of a script: loading a library and matching its symbols to its text, reading and
 * setting variables, binding allocations, invoking functions and unloading. Most cases use the
 * probe library, whose numbered variants each carry one fault that loading or unloading has to
 * report. Reference counts on the host's allocations show when a script takes or drops a hold.
 * Invokables that take arguments need their record size declared before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "rs/runtime.h"
#include "support/test_support.h"

namespace {

using rs_test::error_of;

TEST(Script, LoadsTheListsAndSymbolSizesOfALibrary) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("crossfade"));
  EXPECT_EQ(script.name(), "libcrossfade.so");
  EXPECT_EQ(script.info().variables, (std::vector<std::string>{"rsAllocationIn", "rsAllocationOut", "alpha"}));
  EXPECT_EQ(script.variable_size("alpha"), 1u);
  // A handle is a single pointer of 4 bytes on 32-bit platforms and 32 bytes, the room of four
  // pointers, on 64-bit ones.
  EXPECT_EQ(script.variable_size("rsAllocationIn"), sizeof(void*) == 4 ? 4u : 32u);
  EXPECT_EQ(script.get<uint8_t>("alpha"), 0);
  EXPECT_NE(script.symbol("setImageAlpha.expand"), nullptr);
  // Crossfade lists root as absent in slot 0, so no entry for it may be found.
  EXPECT_EQ(script.symbol("root.expand"), nullptr);
  EXPECT_EQ(script.symbol("rsClearObject"), nullptr) << "a symbol of a needed library is not the script's";
}

TEST(Script, EachLoadIsAPrivateInstance) {
  rs::Context context(1);
  rs::Script first = rs::Script::load(context, rs_test::library("probe"));
  rs::Script second = rs::Script::load(context, rs_test::library("probe"));
  EXPECT_EQ(first.get<int16_t>("scale"), 3) << "a variable starts at its default";
  first.set<int16_t>("scale", 9);
  first.set<int32_t>("counter", 41);
  EXPECT_EQ(first.get<int16_t>("scale"), 9);
  EXPECT_EQ(second.get<int16_t>("scale"), 3);
  EXPECT_EQ(second.get<int32_t>("counter"), 0);
  // Different addresses prove that the second load has its own copy of the data, which loading the
  // same path twice with the system loader would not give.
  EXPECT_NE(first.symbol("counter"), second.symbol("counter"));
}

TEST(Script, SetsVariablesOnlyWithTheirOwnSize) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  EXPECT_EQ(error_of([&] { script.set<int32_t>("scale", 1); }), "libprobe.so: variable \"scale\" is 2 bytes, not 4");
  EXPECT_EQ(error_of([&] { (void)script.get<int64_t>("counter"); }),
            "libprobe.so: variable \"counter\" is 4 bytes, not 8");
  EXPECT_EQ(error_of([&] { script.set<int32_t>("nothing", 1); }), "libprobe.so: no exported variable \"nothing\"");
  // The kind of variable is checked before its size. Writing raw bytes over a handle would bypass
  // the reference counting that bind performs.
  EXPECT_EQ(error_of([&] { script.set<uint32_t>("rsAllocationSeen", 1); }),
            "libprobe.so: variable \"rsAllocationSeen\" is an object variable: bind an allocation to it");
  EXPECT_EQ(error_of([&] { script.bind("counter", rs::Allocation::create_1d(4, 1)); }),
            "libprobe.so: variable \"counter\" is not an object variable");
}

TEST(Script, BindingHoldsAReferenceUntilReleased) {
  rs::Context context(1);
  const rs::Allocation a = rs::Allocation::create_1d(4, 8);
  const rs::Allocation b = rs::Allocation::create_1d(4, 8);
  {
    rs::Script script = rs::Script::load(context, rs_test::library("probe"));
    script.bind("rsAllocationSeen", a);
    // One reference is held by a itself and one by the script's handle.
    EXPECT_EQ(a.references(), 2u);
    EXPECT_TRUE(script.bound("rsAllocationSeen") == a);
    script.bind("rsAllocationSeen", b);  // rebinding releases the first
    EXPECT_EQ(a.references(), 1u);
    EXPECT_EQ(b.references(), 2u);
    script.bind("rsAllocationKept", a);

    // Unbinding clears the whole handle, reserved bytes too.
    auto* handle = static_cast<unsigned char*>(script.symbol("rsAllocationSeen"));
    // Starts past the object pointer, which must stay intact because the next bind releases the
    // object through it. With 4-byte handles the length is 0 and nothing is filled.
    std::memset(handle + sizeof(void*), 0x5a, script.variable_size("rsAllocationSeen") - sizeof(void*));
    script.bind("rsAllocationSeen", rs::Allocation());
    EXPECT_EQ(b.references(), 1u);
    for (std::byte byte : script.get_variable("rsAllocationSeen")) EXPECT_EQ(byte, std::byte{0});
    EXPECT_FALSE(script.bound("rsAllocationSeen"));
  }
  EXPECT_EQ(a.references(), 1u) << "unloading runs the destructor, which releases every hold";
}

TEST(Script, UnloadReportsAHoldTheDestructorKept) {
  rs::Context context(1);
  const rs::Allocation a = rs::Allocation::create_1d(4, 8);
  rs::Script script = rs::Script::load(context, rs_test::library("probe3"));
  // The destructor of probe3 clears only rsAllocationSeen, so this hold is still there when it
  // returns.
  script.bind("rsAllocationKept", a);
  EXPECT_EQ(error_of([&] { script.unload(); }), "libprobe3.so: .rs.dtor did not release rsAllocationKept");
  // Reporting the error must not skip the cleanup, or the allocation would never be freed.
  EXPECT_EQ(a.references(), 1u) << "the runtime releases what the library kept";
}

TEST(Script, RefusesLibrariesWhoseSymbolsDisagreeWithTheirText) {
  rs::Context context(1);
  EXPECT_EQ(error_of([&] { rs::Script::load(context, rs_test::library("probe1")); }),
            "libprobe1.so: .rs.info line 6: no symbol for variable \"ghost\"");
  EXPECT_EQ(error_of([&] { rs::Script::load(context, rs_test::library("probe2")); }),
            "libprobe2.so: .rs.info line 11: kernel \"root\" is listed as absent (signature 0) but has \"root.expand\"");
  EXPECT_EQ(error_of([&] { rs::Script::load(context, rs_test::library("probe4")); }),
            "libprobe4.so: .rs.info line 13: kernel \"stamp\" has no \"stamp.expand\"");
}

TEST(Script, RefusesFilesThatAreNoComputeLibrary) {
  rs::Context context(1);
  const auto missing = std::filesystem::temp_directory_path() / "rsimage-no-such-library.so";
  EXPECT_EQ(error_of([&] { rs::Script::load(context, missing); }).rfind("rsimage-no-such-library.so: no such library file", 0), 0u);
  const auto text = std::filesystem::temp_directory_path() / "rsimage-not-elf.so";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // load tries to read it.
  std::ofstream(text) << "not a library\n";
  EXPECT_NE(error_of([&] { rs::Script::load(context, text); }).find("rsimage-not-elf.so: cannot load"), std::string::npos);
  std::filesystem::remove(text);
  // A real shared library without metadata.
  EXPECT_EQ(error_of([&] { rs::Script::load(context, rs_test::library("RSSupport")); }),
            "libRSSupport.so: no \".rs.info\" symbol: not a compute library");
}

TEST(Script, InvokesWithTheArgumentRecordInParameterOrder) {
  rs::Context context(1);
  rs::Script script = rs::Script::load(context, rs_test::library("probe"));
  script.declare_invokable("add", 12);
  script.invoke("add", rs::Args().add<int32_t>(1).add<int32_t>(2).add<int32_t>(3));
  // The weights give 1 + 200 + 30000 = 30201. Swapping the first two fields would give 30102.
  EXPECT_EQ(script.get<int32_t>("counter"), 30201);
  // The full entry name reaches the same invokable, and the size declared under the short name
  // holds for it too. Adding -1 to the counter gives 30200.
  script.invoke(".helper_add", rs::Args().add<int32_t>(-1).add<int32_t>(0).add<int32_t>(0));
  EXPECT_EQ(script.get<int32_t>("counter"), 30200);
  script.invoke("reset");
  EXPECT_EQ(script.get<int32_t>("counter"), 0);
  EXPECT_EQ(error_of([&] { script.invoke("add"); }), "libprobe.so: invokable \"add\" takes an argument record");
  EXPECT_EQ(error_of([&] { script.invoke("reset", rs::Args().add(1)); }), "libprobe.so: invokable \"reset\" takes no arguments");
  EXPECT_EQ(error_of([&] { script.invoke("launch"); }), "libprobe.so: no invokable \"launch\"");
}

TEST(Script, ArgsLayFieldsOutAsTheCompilerLaysOutTheRecord) {
  struct Record {
    int32_t a;
    double b;
    uint8_t c;
    int16_t d;
  };
  const rs::Args args = rs::Args().add<int32_t>(1).add<double>(2.0).add<uint8_t>(3).add<int16_t>(4);
  // Args ends with its last field and adds no tail padding. Where double is aligned to 8, the
  // fields lie at 0, 8, 16 and 18, so 20 bytes are expected although sizeof(Record) is 24. Using
  // offsetof keeps the check valid where the alignment differs.
  ASSERT_EQ(args.bytes().size(), offsetof(Record, d) + sizeof(int16_t));
  Record record;
  std::memcpy(&record, args.bytes().data(), args.bytes().size());
  EXPECT_EQ(record.a, 1);
  EXPECT_EQ(record.b, 2.0);
  EXPECT_EQ(record.c, 3);
  EXPECT_EQ(record.d, 4);
}

}  // namespace
