// Reads each built compute library with readelf: its defined dynamic symbols must be exactly those its
// metadata text implies, each of the right kind and size; its imports only the runtime's rsClearObject
// and, for the encoder alone, libc's memcpy and memset; no compiler runtime helper linked in; its needed
// list exactly the runtime, libm and libc; and the file made for the processor and width of this build.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "elf/elf_symbols.h"
#include "frame/info_texts.h"
#include "rs/info.h"
#include "support/test_support.h"

namespace {

// Gives what the command writes to standard output, or an empty string when the pipe cannot be
// opened. The exit status is not passed on, so a command that prints nothing looks the same to the
// caller.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  // The buffer has no terminating NUL, so exactly the n bytes read are appended; a count of 0 ends
  // the loop.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// What the readelf runs say about one library. has_symtab tells a library without helpers from one
// without a .symtab to look in, since helpers is empty in both cases.
struct Image {
  std::string elf_class;
  std::string machine;
  std::string flags;
  rs_elf::DynamicSymbols dynamic;
  bool has_symtab = false;
  std::set<std::string> helpers;
  std::set<std::string> needed;
};

// Returns the rest of the first line that holds the field name and a colon, without the spaces
// that pad the column: "Class:      ELF64" gives ELF64. A missing field and a field without a
// value both give an empty string.
std::string header_field(const std::string& header, const std::string& field) {
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(field + ":");
    if (at == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', at + field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

// Runs readelf three times, for the header, the symbol tables and the dynamic section. The path is
// put in single quotes because the command goes through a shell, where a space would split it. -W
// keeps readelf from shortening long symbol names, which are compared in full later.
Image read_library(const std::filesystem::path& path) {
  Image image;
  const std::string quoted = "'" + path.string() + "'";
  const std::string header = run(std::string(RS_READELF) + " -h " + quoted);
  image.elf_class = header_field(header, "Class");
  image.machine = header_field(header, "Machine");
  image.flags = header_field(header, "Flags");

  const auto tables = rs_elf::parse_symbol_tables(run(std::string(RS_READELF) + " -W -s " + quoted));
  if (const auto dynsym = tables.find(".dynsym"); dynsym != tables.end())
    image.dynamic = rs_elf::dynamic_symbols(dynsym->second);
  if (const auto symtab = tables.find(".symtab"); symtab != tables.end()) {
    image.has_symtab = true;
    image.helpers = rs_elf::runtime_helpers(symtab->second);
  }
  std::istringstream dynamic(run(std::string(RS_READELF) + " -d " + quoted));
  // A needed library is printed in square brackets, as in [libm.so.6]; the substring starts after
  // the opening bracket and its length leaves out both.
  for (std::string line; std::getline(dynamic, line);)
    if (line.find("(NEEDED)") != std::string::npos)
      image.needed.insert(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
  return image;
}

// What readelf calls the processor this test program was built for.
#if defined(__x86_64__)
constexpr const char* kMachine = "Advanced Micro Devices X86-64";
#elif defined(__i386__)
constexpr const char* kMachine = "Intel 80386";
#elif defined(__aarch64__)
constexpr const char* kMachine = "AArch64";
#elif defined(__arm__)
constexpr const char* kMachine = "ARM";
#else
#error "unknown processor"
#endif

// The size of an exported handle variable, which follows the pointer width: 4 bytes in a 32-bit
// build, 32 in a 64-bit one.
constexpr size_t kHandle = sizeof(void*) == 4 ? 4 : 32;

// What the test knows of a library beyond its metadata, which names the variables but gives no
// sizes. text_size comes from sizeof on the literal and so counts the NUL. Each variable named in
// the text needs an entry in variable_sizes, because the lookup with at() throws otherwise.
struct Library {
  const char* text;
  size_t text_size;
  std::map<std::string, size_t> variable_sizes;
  std::set<std::string> may_import = {"rsClearObject"};
};

const std::map<std::string, Library>& libraries() {
  static const std::map<std::string, Library> table = {
      {"dctcoder",
       {RS_INFO_DCTCODER, sizeof(RS_INFO_DCTCODER),
        {{"quality", 4}, {"imageHeight", 4}, {"imageWidth", 4}, {"rsAllocationInfoStore", kHandle},
         {"ENCODER_COMMENT", sizeof(void*)}, {"rsAllocationWriteBuffer", kHandle}, {"rsAllocationYUV", kHandle},
         {"rsAllocationQ", kHandle}},
        {"rsClearObject", "memcpy", "memset"}}},
      {"stacksmooth",
       {RS_INFO_STACKSMOOTH, sizeof(RS_INFO_STACKSMOOTH), {{"gIn", kHandle}, {"width", 4}, {"height", 4}, {"radius", 4}}}},
      {"cubeflatten",
       {RS_INFO_CUBEFLATTEN, sizeof(RS_INFO_CUBEFLATTEN),
        {{"rsAllocationIn", kHandle}, {"rsAllocationOut", kHandle}, {"w", 4}, {"h", 4}}}},
      {"cubegrade",
       {RS_INFO_CUBEGRADE, sizeof(RS_INFO_CUBEGRADE), {{"rsAllocationIn", kHandle}, {"rsAllocationLut", kHandle}, {"alpha", 2}}}},
      {"crossfade",
       {RS_INFO_CROSSFADE, sizeof(RS_INFO_CROSSFADE), {{"rsAllocationIn", kHandle}, {"rsAllocationOut", kHandle}, {"alpha", 1}}}},
  };
  return table;
}

// Splits the comma-separated list from the build; each name becomes one test instance and must be
// a key of libraries().
std::vector<std::string> built_libraries() {
  std::vector<std::string> names;
  std::stringstream list(RS_ELF_LIBRARIES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

class ElfImage : public testing::TestWithParam<std::string> {};

TEST_P(ElfImage, ExportsExactlyItsInterfaceAndImportsOnlyWhatItMay) {
  const std::string& name = GetParam();
  const Library& library = libraries().at(name);
  const std::filesystem::path path = rs_test::library(name);
  // Stops here when the file is absent, since readelf would have nothing to print and the checks
  // below would fail without naming the cause.
  ASSERT_TRUE(std::filesystem::exists(path)) << path.filename() << " was not built";
  const Image image = read_library(path);
  EXPECT_EQ(image.elf_class, sizeof(void*) == 4 ? "ELF32" : "ELF64");
  EXPECT_EQ(image.machine, kMachine);
#if defined(__arm__)
  EXPECT_NE(image.flags.find("hard-float ABI"), std::string::npos) << image.flags;
#endif

  // The length passed is one less than the array size, so the parser sees the text without its
  // NUL, while the exported .rs.info is expected to include it.
  const rs::ScriptInfo info = rs::parse_info({library.text, library.text_size - 1}, name);
  std::map<std::string, rs_elf::SymbolEntry> expected;
  const auto expect = [&](const std::string& symbol, const char* type, size_t size) {
    // Size 0 for functions is a placeholder, as only OBJECT sizes are compared; the empty section
    // index is not compared either.
    expected[symbol] = {symbol, type, "GLOBAL", "", size};
  };
  expect(".rs.info", "OBJECT", library.text_size);
  expect(".rs.dtor", "FUNC", 0);
  for (const std::string& variable : info.variables) expect(variable, "OBJECT", library.variable_sizes.at(variable));
  for (const rs::Invokable& invokable : info.invokables) expect(invokable.entry, "FUNC", 0);
  // A slot that does not exist implies no symbol. One that does is exported under its name with
  // .expand added: root becomes root.expand.
  for (const rs::KernelSlot& kernel : info.kernels)
    if (kernel.exists()) expect(kernel.name + ".expand", "FUNC", 0);

  std::set<std::string> want, have;
  for (const auto& [symbol, _] : expected) want.insert(symbol);
  for (const auto& [symbol, _] : image.dynamic.defined) have.insert(symbol);
  // Comparing whole sets of names reports missing and unexpected exports together; the loop below
  // can then skip a missing symbol, already reported here.
  EXPECT_EQ(have, want);
  for (const auto& [symbol, kind] : expected) {
    const auto found = image.dynamic.defined.find(symbol);
    if (found == image.dynamic.defined.end()) continue;
    EXPECT_EQ(found->second.type, kind.type) << symbol;
    // dynamic_symbols also counts LOCAL entries other than sections as defined, so the binding
    // needs its own check.
    EXPECT_EQ(found->second.bind, "GLOBAL") << symbol;
    if (kind.type == "OBJECT") {
      EXPECT_EQ(found->second.size, kind.size) << symbol;
    }
  }
  for (const std::string& import : image.dynamic.imported)
    EXPECT_TRUE(library.may_import.count(import)) << "imports " << import;
  EXPECT_TRUE(image.dynamic.imported.count("rsClearObject")) << "the destructor releases through the runtime";
  // Without a .symtab the helper set would be empty and the next check would pass without having
  // looked at anything.
  ASSERT_TRUE(image.has_symtab) << "no symbol table to look for linked-in helpers in";
  EXPECT_EQ(image.helpers, std::set<std::string>{}) << "compiler runtime helpers linked in";
  EXPECT_EQ(image.needed, (std::set<std::string>{"libRSSupport.so", "libm.so.6", "libc.so.6"}));
}

// Every library whose target this configuration has, whether or not it built: one that did not fails.
INSTANTIATE_TEST_SUITE_P(Built, ElfImage, testing::ValuesIn(built_libraries()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
