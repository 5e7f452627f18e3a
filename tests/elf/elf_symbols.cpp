#include "elf_symbols.h"

#include <sstream>
#include <string_view>

namespace rs_elf {

std::map<std::string, std::vector<SymbolEntry>> parse_symbol_tables(const std::string& readelf_output) {
  std::map<std::string, std::vector<SymbolEntry>> tables;
  std::vector<SymbolEntry>* table = nullptr;
  std::istringstream lines(readelf_output);
  // "Symbol table '.dynsym' contains 12 entries:", then
  // "   Num:    Value  Size Type    Bind   Vis      Ndx Name" and one line per entry.
  for (std::string line; std::getline(lines, line);) {
    const size_t heading = line.find("Symbol table '");
    if (heading != std::string::npos) {
      const size_t start = heading + 14;
      table = &tables[line.substr(start, line.find('\'', start) - start)];
      continue;
    }
    std::istringstream fields(line);
    std::string num, value, size, type, bind, visibility, index, name;
    if (!table || !(fields >> num >> value >> size >> type >> bind >> visibility >> index) || num.back() != ':' ||
        num == "Num:")
      continue;
    fields >> name;
    name = name.substr(0, name.find('@'));
    table->push_back({name, type, bind, index, std::stoul(size, nullptr, size.rfind("0x", 0) == 0 ? 16 : 10)});
  }
  return tables;
}

DynamicSymbols dynamic_symbols(const std::vector<SymbolEntry>& table) {
  DynamicSymbols symbols;
  for (const SymbolEntry& entry : table) {
    if (entry.name.empty() || (entry.bind == "LOCAL" && entry.type == "SECTION")) continue;
    if (entry.index == "UND")
      symbols.imported.insert(entry.name);
    else
      symbols.defined[entry.name] = entry;
  }
  return symbols;
}

namespace {

// libgcc's names for the integer division family: __ u? (div | mod | divmod) (s | d | t) i (3 | 4), as in
// __udivsi3, __divdi3, __udivmoddi4, __modti3.
bool is_division_helper(std::string_view name) {
  if (!name.starts_with("__")) return false;
  name.remove_prefix(2);
  if (name.starts_with("u")) name.remove_prefix(1);
  bool operation = false;
  for (std::string_view op : {"divmod", "div", "mod"})
    if (!operation && name.starts_with(op)) {
      name.remove_prefix(op.size());
      operation = true;
    }
  return operation && name.size() == 3 && std::string_view("sdt").find(name[0]) != std::string_view::npos &&
         name[1] == 'i' && (name[2] == '3' || name[2] == '4');
}

}  // namespace

std::set<std::string> runtime_helpers(const std::vector<SymbolEntry>& table) {
  // The ARM run-time ABI's helpers (__aeabi_uidiv, __aeabi_ldivmod, ...) and libgcc's own division names.
  std::set<std::string> found;
  for (const SymbolEntry& entry : table)
    if (entry.name.starts_with("__aeabi_") || is_division_helper(entry.name)) found.insert(entry.name);
  return found;
}

}  // namespace rs_elf
