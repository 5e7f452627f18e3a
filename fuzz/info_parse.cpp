// The metadata parser on fuzzed text: a text is refused with rs::Error or accepted, and an accepted text
// is written back by format_info byte for byte (the grammar has one spelling for everything it says).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "rs/error.h"
#include "rs/info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rs::ScriptInfo info;
  try {
    info = rs::parse_info(text, "fuzz.so");
  } catch (const rs::Error&) {
    return 0;
  }
  if (rs::format_info(info) != text) {
    std::fprintf(stderr, "accepted but written back differently:\n%s", rs::format_info(info).c_str());
    std::abort();
  }
  return 0;
}
