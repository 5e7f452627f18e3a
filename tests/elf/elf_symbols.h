// Reading the symbol tables that readelf prints (`readelf -W -s` or `--dyn-syms`), the way the linkers of
// every target write them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rs_elf {

struct SymbolEntry {
  std::string name;  // without the version of an import: memcpy@GLIBC_2.14 is memcpy
  std::string type;  // FUNC, OBJECT, NOTYPE, SECTION, ...
  std::string bind;  // LOCAL, GLOBAL, WEAK
  std::string index; // section index, UND for an import
  size_t size;
};

// Every table in the text by its name (".dynsym", ".symtab"), entries in their order.
std::map<std::string, std::vector<SymbolEntry>> parse_symbol_tables(const std::string& readelf_output);

struct DynamicSymbols {
  std::map<std::string, SymbolEntry> defined;  // what the library offers to others: its exports
  std::set<std::string> imported;              // what it takes from the libraries it needs
};

// The exports and imports of a dynamic symbol table. The null entry and the LOCAL section symbols that
// GNU ld leaves in ARM tables (.text, .data; lld writes none) are neither: nothing can bind to them.
DynamicSymbols dynamic_symbols(const std::vector<SymbolEntry>& table);

// The compiler's runtime helpers linked into a library from libgcc (integer division above all: armv7-a
// has no divide instruction, and libgcc's helpers call raise on a division by zero), by name.
std::set<std::string> runtime_helpers(const std::vector<SymbolEntry>& table);

}  // namespace rs_elf
