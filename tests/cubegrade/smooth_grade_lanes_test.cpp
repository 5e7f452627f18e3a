// The smooth grade's pixel loop on every lane width this build and processor have (the scalar lanes, SSE2
// or NEON, AVX2, AVX-512) gives the same bytes, for both interpolations and several intensities, over
// runs of every length up to twice the widest group from several starting pixels, and in place.
#include <gtest/gtest.h>

#include <cstring>

#include "smooth_grade_tables.h"

RS_LANES_AT_LOAD

namespace {

using rsimage::detail::SmoothTable;

using Run = void (*)(const SmoothTable&, const uint8_t*, uint8_t*, uint32_t);

struct Width {
  const char* name;
  Run run;
};

std::vector<Width> widths() {
  std::vector<Width> all{{"16-byte lanes", rsimage::detail::smooth_grade_run_at<kLanes16>}};
#if defined(RS_LANES_CHOSEN_AT_LOAD)
  const LaneWidth widest = lanesX86Widest();
  if (widest >= kLanesAvx2) all.push_back({"AVX2", rsimage::detail::smooth_grade_run_at<kLanesAvx2>});
  if (widest >= kLanesAvx512) all.push_back({"AVX-512", rsimage::detail::smooth_grade_run_at<kLanesAvx512>});
#endif
  all.push_back({"the widest", rsimage::detail::smooth_grade_run});
  return all;
}

TEST(SmoothGradeLanes, EveryWidthGivesTheScalarBytes) {
  const std::vector<uint8_t> pixels = smooth_test::random_pixels(4096, 9);
  for (smooth_test::Table& table : smooth_test::tables())
    for (const bool trilinear : {false, true})
      for (const int32_t weight : {256, 1, 129}) {
        SCOPED_TRACE(std::to_string(table.view.size) + " points, " + (trilinear ? "trilinear" : "tetrahedral") +
                     ", weight " + std::to_string(weight));
        table.view.trilinear = trilinear;
        table.view.weight = weight;
        std::vector<uint8_t> expected(pixels.size());
        rsimage::detail::smooth_grade_run_at<kLanesScalar>(table.view, pixels.data(), expected.data(), 4096);
        for (const Width& width : widths()) {
          SCOPED_TRACE(width.name);
          std::vector<uint8_t> got(pixels.size());
          width.run(table.view, pixels.data(), got.data(), 4096);
          ASSERT_TRUE(got == expected);
          for (const uint32_t first : {0u, 1u, 5u})
            for (uint32_t length = 1; length <= 32; ++length) {
              std::vector<uint8_t> part(4 * length, 0);
              width.run(table.view, pixels.data() + 4 * first, part.data(), length);
              ASSERT_EQ(std::memcmp(part.data(), expected.data() + 4 * first, part.size()), 0)
                  << "a run of " << length << " from pixel " << first;
            }
          std::vector<uint8_t> in_place = pixels;
          width.run(table.view, in_place.data(), in_place.data(), 4096);
          ASSERT_TRUE(in_place == expected);
        }
      }
}

}  // namespace
