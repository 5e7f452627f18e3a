/*
 * Runs one kernel on two builds from identical inputs and reports the first difference in the
 * bytes they leave. Every combination of width, first cell and length gets newly prepared
 * allocations, so earlier results cannot mask a difference. Whole allocations are compared, which
 * also catches builds that differ outside the run.
 */
#include "support/lanes_agreement.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "support/test_support.h"

namespace rs_test {

namespace {

std::string hex(const std::byte* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // Room for a space, two digits and the terminator.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%s%02x", i ? " " : "", static_cast<unsigned>(bytes[i]));
    text += digits;
  }
  return text;
}

// Empty when both allocations hold the same element bytes; otherwise where they first differ.
std::string difference(const rs::Allocation& shipping, const rs::Allocation& portable) {
  // Equal shapes come first because the mismatch below bounds only the first range.
  if (shipping.width() != portable.width() || shipping.height() != portable.height() ||
      shipping.element_size() != portable.element_size())
    return "the two builds' allocations have different shapes";
  const std::vector<std::byte> a = contents(shipping), b = contents(portable);
  const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin());
  if (at == a.end()) return {};
  const size_t element = shipping.element_size();
  // With 4-byte elements and width 10, byte 93 lies in element 23, reported as (3, 2), and its hex
  // dump starts at byte 92.
  const size_t index = static_cast<size_t>(at - a.begin()) / element;
  const size_t first = index * element;
  return "element (" + std::to_string(index % shipping.width()) + ", " + std::to_string(index / shipping.width()) +
         ") is " + hex(&a[first], element) + " on the shipping build and " + hex(&b[first], element) +
         " on the portable one";
}

}  // namespace

::testing::AssertionResult lanes_agree(rs::Script& shipping, rs::Script& portable, const LanesKernel& kernel) {
  // The set merges repeats: a widest of 2 gives 0, 1 and 3.
  const std::set<uint32_t> firsts{0, 1, 3, kernel.widest + 1};
  for (const uint32_t width : kernel.widths) {
    for (const uint32_t first : firsts) {
      // A first cell at or beyond the width gives no runs; width 5 from cell 3 gives lengths 1 and
      // 2.
      for (uint32_t length = 1; length <= 2 * kernel.widest && first + length <= width; ++length) {
        // Width, first cell and length sit 20 bits apart, so runs get distinct seeds while the
        // latter two stay below 2^20.
        const uint64_t seed = (uint64_t{width} << 40) ^ (uint64_t{first} << 20) ^ length;
        LanesLaunch launches[2] = {kernel.prepare(shipping, width, seed), kernel.prepare(portable, width, seed)};
        rs::Script* scripts[2] = {&shipping, &portable};
        const rs::LaunchOptions run{.x = rs::Range{first, first + length},
                                    .y = rs::Range{0, kernel.rows},
                                    .run_length = rs::LaunchOptions::kWholeRows};
        for (int build = 0; build < 2; ++build) {
          LanesLaunch& launch = launches[build];
          scripts[build]->launch(kernel.kernel, launch.in ? &launch.in : nullptr, launch.out ? &launch.out : nullptr,
                                 run);
          // The launch output goes in front, so it is compared before the allocations written
          // through bound handles.
          if (launch.out) launch.written.emplace(launch.written.begin(), "the output", launch.out);
        }
        for (size_t i = 0; i < launches[0].written.size(); ++i) {
          const std::string differs = difference(launches[0].written[i].second, launches[1].written[i].second);
          if (!differs.empty())
            return ::testing::AssertionFailure()
                   << kernel.kernel << " over a grid " << width << " cells wide, one run of cells " << first << " to "
                   << first + length << " in each row: in " << launches[0].written[i].first << ", " << differs;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rs_test
