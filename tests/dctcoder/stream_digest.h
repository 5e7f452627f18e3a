// A 64-bit FNV-1a digest of a whole stream, and the digest that a picture encodes to at each of a few
// stripe heights, for the tests that pin the encoder's output to known streams bit for bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/encoder_host.h"

namespace dct_test {

inline uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The digest and size of a stream, as the tables of expected streams write them.
struct StreamDigest {
  uint64_t digest;
  size_t size;
  bool operator==(const StreamDigest&) const = default;
};

inline StreamDigest digest_of(const std::vector<uint8_t>& stream) { return {fnv1a64(stream), stream.size()}; }

inline std::string describe(const StreamDigest& d) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%016llxu, %zu}", static_cast<unsigned long long>(d.digest), d.size);
  return text;
}

}  // namespace dct_test
