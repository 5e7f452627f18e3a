// Shared helpers of the tests: where the built libraries are, deterministic random data, and the
// thread counts and cuts that launch-independence tests sweep over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rs/runtime.h"

namespace rs_test {

// The built compute library lib<name>.so of this configuration; lib<name>_<variant>.so when the
// environment sets RS_TEST_SCRIPT_VARIANT (portable: the build whose kernels all run their scalar lanes).
std::filesystem::path library(std::string_view name);
// The same build lib<name>_<variant>.so whatever the environment says (lib<name>.so for no variant).
std::filesystem::path library_build(std::string_view name, std::string_view variant);

// A file of the source tree, from a path relative to its top.
std::filesystem::path source_file(std::string_view relative);

// A small, fast, reproducible generator (splitmix64), the same in both widths.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  uint32_t below(uint32_t bound);  // 0 .. bound - 1
  uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }

 private:
  uint64_t state_;
};

// Fills every element byte of the allocation (not the row padding) with random bytes.
void fill_random(const rs::Allocation& allocation, uint64_t seed);

// The element bytes of an allocation, row after row without padding.
std::vector<std::byte> contents(const rs::Allocation& allocation);

// The message of the rs::Error that `action` throws, or "(no error)".
std::string error_of(const std::function<void()>& action);

// Thread counts for independence tests: 1, 2 and an odd count above the core count.
std::vector<unsigned> thread_counts();

}  // namespace rs_test
