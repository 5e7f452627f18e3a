// Reads each built compute library with readelf: its defined dynamic symbols must be exactly those its
// metadata text implies, each of the right kind and size, its imports only the runtime's rsClearObject and
// libc's memory functions, and its needed list exactly the runtime, libm and libc.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "frame/info_texts.h"
#include "rs/info.h"
#include "support/test_support.h"

namespace {

struct Symbol {
  std::string type;  // FUNC or OBJECT
  size_t size;
};

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

struct Image {
  std::string elf_class;
  std::map<std::string, Symbol> defined;
  std::set<std::string> imported;
  std::set<std::string> needed;
};

Image read_library(const std::filesystem::path& path) {
  Image image;
  const std::string quoted = "'" + path.string() + "'";
  std::istringstream header(run(std::string(RS_READELF) + " -h " + quoted));
  for (std::string line; std::getline(header, line);)
    if (line.find("Class:") != std::string::npos) image.elf_class = line.substr(line.rfind(' ') + 1);

  // "   Num:    Value          Size Type    Bind   Vis      Ndx Name"
  std::istringstream symbols(run(std::string(RS_READELF) + " -W --dyn-syms " + quoted));
  for (std::string line; std::getline(symbols, line);) {
    std::istringstream fields(line);
    std::string num, value, size, type, bind, visibility, index, name;
    if (!(fields >> num >> value >> size >> type >> bind >> visibility >> index) || num.back() != ':' || num == "Num:") continue;
    fields >> name;
    name = name.substr(0, name.find('@'));  // imports carry their version: memcpy@GLIBC_2.14
    if (name.empty()) continue;
    if (index == "UND")
      image.imported.insert(name);
    else
      image.defined[name] = {type, std::stoul(size, nullptr, size.rfind("0x", 0) == 0 ? 16 : 10)};
  }
  std::istringstream dynamic(run(std::string(RS_READELF) + " -d " + quoted));
  for (std::string line; std::getline(dynamic, line);)
    if (line.find("(NEEDED)") != std::string::npos)
      image.needed.insert(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
  return image;
}

constexpr size_t kHandle = sizeof(void*) == 4 ? 4 : 32;

struct Library {
  const char* text;
  size_t text_size;
  std::map<std::string, size_t> variable_sizes;
};

const std::map<std::string, Library>& libraries() {
  static const std::map<std::string, Library> table = {
      {"dctcoder",
       {RS_INFO_DCTCODER, sizeof(RS_INFO_DCTCODER),
        {{"quality", 4}, {"imageHeight", 4}, {"imageWidth", 4}, {"rsAllocationInfoStore", kHandle},
         {"ENCODER_COMMENT", sizeof(void*)}, {"rsAllocationWriteBuffer", kHandle}, {"rsAllocationYUV", kHandle},
         {"rsAllocationQ", kHandle}}}},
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

std::vector<std::string> built_libraries() {
  std::vector<std::string> names;
  std::stringstream list(RS_ELF_LIBRARIES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

TEST(ElfImage, EveryBuiltLibraryExportsExactlyItsInterface) {
  const std::vector<std::string> names = built_libraries();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE("lib" + name + ".so");
    const Library& library = libraries().at(name);
    const Image image = read_library(rs_test::library(name));
    EXPECT_EQ(image.elf_class, sizeof(void*) == 4 ? "ELF32" : "ELF64");

    const rs::ScriptInfo info = rs::parse_info({library.text, library.text_size - 1}, name);
    std::map<std::string, Symbol> expected;
    expected[".rs.info"] = {"OBJECT", library.text_size};
    expected[".rs.dtor"] = {"FUNC", 0};
    for (const std::string& variable : info.variables) expected[variable] = {"OBJECT", library.variable_sizes.at(variable)};
    for (const rs::Invokable& invokable : info.invokables) expected[invokable.entry] = {"FUNC", 0};
    for (const rs::KernelSlot& kernel : info.kernels)
      if (kernel.exists()) expected[kernel.name + ".expand"] = {"FUNC", 0};

    std::set<std::string> want, have;
    for (const auto& [symbol, _] : expected) want.insert(symbol);
    for (const auto& [symbol, _] : image.defined) have.insert(symbol);
    EXPECT_EQ(have, want);
    for (const auto& [symbol, kind] : expected) {
      const auto found = image.defined.find(symbol);
      if (found == image.defined.end()) continue;
      EXPECT_EQ(found->second.type, kind.type) << symbol;
      if (kind.type == "OBJECT") EXPECT_EQ(found->second.size, kind.size) << symbol;
    }
    for (const std::string& import : image.imported)
      EXPECT_TRUE(import == "rsClearObject" || import == "memcpy" || import == "memset" || import == "memmove")
          << "imports " << import;
    EXPECT_TRUE(image.imported.count("rsClearObject")) << "the destructor releases through the runtime";
    EXPECT_EQ(image.needed, (std::set<std::string>{"libRSSupport.so", "libm.so.6", "libc.so.6"}));
  }
}

}  // namespace
