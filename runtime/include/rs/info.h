// Runtime (rs::), the layer under the library classes: for code that drives the libraries itself.
// Applications need only rs::Context from it, the worker pool that the operations run on.
//
// What a library's metadata text says about it, the strict parser of that text and its writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rs {

// Bits of a kernel signature.
enum SignatureBits : uint32_t {
  kSigInput = 1,
  kSigOutput = 2,
  kSigX = 8,
  kSigY = 16,
  kSigByValue = 32,
};

struct KernelSlot {
  uint32_t signature = 0;  // 0 marks an absent kernel (only root may be absent)
  std::string name;        // without ".expand"
  uint32_t line = 0;       // line of the metadata text that lists it
  bool exists() const { return signature != 0; }
  bool has_input() const { return signature & kSigInput; }
  bool has_output() const { return signature & kSigOutput; }
};

struct Invokable {
  std::string entry;     // the symbol: the name, or ".helper_" and the name when it takes arguments
  std::string name;      // the invokable's own name
  bool takes_arguments;  // true for ".helper_" entries
  uint32_t line = 0;
};

struct ScriptInfo {
  std::vector<std::string> variables;  // in export order
  std::vector<uint32_t> variable_lines;
  std::vector<Invokable> invokables;   // in export order
  std::vector<KernelSlot> kernels;     // slot 0 is always root
  std::vector<uint32_t> object_slots;  // export indexes of the object variables, ascending
  std::vector<std::pair<std::string, std::string>> pragmas;  // in order; value may be empty
  bool threadable = false;

  bool is_object_variable(size_t index) const;
};

// Parses a metadata text (without its trailing NUL). `library` names the library in error messages, which
// also give the 1-based line: "libx.so: .rs.info line 3: expected \"exportFuncCount: N\", got \"...\"".
ScriptInfo parse_info(std::string_view text, std::string_view library);

// The metadata text that says what `info` says, in the grammar parse_info reads (the line numbers are not
// written: the text implies them). Every text that parse_info accepts is written back byte for byte.
std::string format_info(const ScriptInfo& info);

}  // namespace rs
