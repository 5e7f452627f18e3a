/*
 * Resolves library and source paths against directories fixed at build time, and supplies
 * repeatable random bytes, padding-free copies of allocations, captured error messages and thread
 * counts. Filling and copying both walk an allocation row by row, so row padding is neither
 * written nor returned.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace rs_test {

std::filesystem::path library(std::string_view name) {
  const char* variant = std::getenv("RS_TEST_SCRIPT_VARIANT");
  return library_build(name, variant ? variant : "");
}

std::filesystem::path library_build(std::string_view name, std::string_view variant) {
  const std::string suffix = variant.empty() ? "" : "_" + std::string(variant);
  return std::filesystem::path(RS_TEST_LIBRARY_DIR) / ("lib" + std::string(name) + suffix + ".so");
}

std::filesystem::path source_file(std::string_view relative) {
  return std::filesystem::path(RS_TEST_SOURCE_DIR) / relative;
}

uint64_t Random::next() {
  // The state only steps by a constant and the mixing works on a copy, so equal seeds replay the
  // same sequence.
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The bound must not be zero; a draw of 10 with bound 4 gives 2.
uint32_t Random::below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }

void fill_random(const rs::Allocation& allocation, uint64_t seed) {
  Random random(seed);
  const size_t row_bytes = static_cast<size_t>(allocation.width()) * allocation.element_size();
  for (uint32_t y = 0; y < allocation.height(); ++y) {
    std::byte* row = allocation.row(y);
    for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<std::byte>(random.byte());
  }
}

std::vector<std::byte> contents(const rs::Allocation& allocation) {
  const size_t row_bytes = static_cast<size_t>(allocation.width()) * allocation.element_size();
  std::vector<std::byte> bytes(row_bytes * allocation.height());
  for (uint32_t y = 0; y < allocation.height(); ++y)
    std::memcpy(bytes.data() + y * row_bytes, allocation.row(y), row_bytes);
  return bytes;
}

std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const rs::Error& error) {
    // Only rs::Error is caught; other exceptions propagate to the caller.
    return error.what();
  }
  return "(no error)";
}

std::vector<unsigned> thread_counts() {
  // hardware_concurrency may return 0, which counts as one core and yields 1, 2 and 4.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return {1u, 2u, cores + 3};
}

}  // namespace rs_test
