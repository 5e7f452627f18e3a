// The soak's random choices: splitmix64, so that a seed gives the same sequence of operations on every
// machine and standard library (the standard distributions are not specified bit for bit).
#pragma once

#include <cmath>
#include <cstdint>

namespace soak {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (n >= 1).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  // lo .. hi inclusive.
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  bool percent(uint32_t chance) { return below(100) < chance; }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  // 1 .. most, uniform in the logarithm: as many values between 1 and 10 as between 10 and 100.
  uint64_t logarithmic(uint64_t most) {
    const double value = std::exp2(unit() * std::log2(static_cast<double>(most) + 1));
    return value < 1 ? 1 : value > static_cast<double>(most) ? most : static_cast<uint64_t>(value);
  }

 private:
  uint64_t state_;
};

}  // namespace soak
