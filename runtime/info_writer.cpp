// Writes a ScriptInfo as a metadata text: each section's count line, then its entries one to a line, in
// the order and form info_parser.cpp reads them.
#include <string>

#include "rs/info.h"

namespace rs {

namespace {

void add_line(std::string& text, std::string_view line) {
  text += line;
  text += '\n';
}

void add_count(std::string& text, std::string_view key, size_t count) {
  add_line(text, std::string(key) + ": " + std::to_string(count));
}

}  // namespace

std::string format_info(const ScriptInfo& info) {
  std::string text;
  add_count(text, "exportVarCount", info.variables.size());
  for (const std::string& name : info.variables) add_line(text, name);
  add_count(text, "exportFuncCount", info.invokables.size());
  for (const Invokable& invokable : info.invokables) add_line(text, invokable.entry);
  add_count(text, "exportForEachCount", info.kernels.size());
  for (const KernelSlot& kernel : info.kernels) add_line(text, std::to_string(kernel.signature) + " - " + kernel.name);
  add_line(text, "exportReduceCount: 0");
  add_count(text, "objectSlotCount", info.object_slots.size());
  for (uint32_t slot : info.object_slots) add_line(text, std::to_string(slot));
  add_count(text, "pragmaCount", info.pragmas.size());
  for (const auto& [key, value] : info.pragmas) add_line(text, key + " - " + value);
  add_line(text, info.threadable ? "isThreadable: yes" : "isThreadable: no");
  return text;
}

}  // namespace rs
