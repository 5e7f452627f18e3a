/*
 * Checks the crossfade library's setImageAlpha kernel against the same fade worked out in plain
 * int arithmetic, one component at a time. Both sources and the weight are set on the script
 * before a launch, while the output image travels with the launch itself, so one binding can serve
 * several launches. Two tests do without the reference: one compares a launch into a source with a
 * launch into a separate image, the other compares two builds of the library. The rest vary the
 * component values, the weight, the strides, the thread count and the length of runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "frame/elements.h"
#include "rs/runtime.h"
#include "support/lanes_agreement.h"
#include "support/run_lengths.h"
#include "support/test_support.h"

// Found by argument-dependent lookup from inside GoogleTest, so in the namespace of rs_pixel.
bool operator==(const rs_pixel& p, const rs_pixel& q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; }
std::ostream& operator<<(std::ostream& os, const rs_pixel& p) {
  // Unary plus promotes each uint8_t to int; without it the stream would print the components as
  // characters.
  return os << "(" << +p.r << ", " << +p.g << ", " << +p.b << ", " << +p.a << ")";
}

namespace {

// The fade written the long way: the quotient truncated towards zero, so results round towards `a`.
uint8_t reference(int a, int b, int weight) {
  // The product lies within -65025 .. 65025, so int holds it with its sign.
  const int p = (b - a) * weight;
  // Dividing the magnitude and restoring the sign keeps falling fades from rounding down: from 20
  // to 10 at weight 100, p is -1000 and q is -3, giving 17, where a floored quotient of -4 would
  // give 16.
  const int q = p >= 0 ? p / 255 : -((-p) / 255);
  // For weights 0 .. 255, q never exceeds b - a in magnitude, so the sum stays between a and b and
  // the cast loses nothing.
  return static_cast<uint8_t>(a + q);
}

// The expected result pixel for sources a and b.
rs_pixel faded(rs_pixel a, rs_pixel b, int alpha) {
  // Only the colours are faded; the result's alpha is the second pixel's at every weight, even at
  // 0.
  return {reference(a.r, b.r, alpha), reference(a.g, b.g, alpha), reference(a.b, b.b, alpha), b.a};
}

// Two random images of one size.
std::pair<rs::Allocation, rs::Allocation> random_sources(uint32_t width, uint32_t height, uint64_t seed) {
  rs::Allocation first = rs::Allocation::create_2d(4, width, height);
  rs::Allocation second = rs::Allocation::create_2d(4, width, height);
  rs_test::fill_random(first, seed);
  rs_test::fill_random(second, seed + 1);
  return {first, second};
}

// Context comes before script because members are initialised in declaration order and loading the
// script needs the context.
struct Fader {
  rs::Context context;
  rs::Script script;
  explicit Fader(unsigned threads = 0)
      : context(threads), script(rs::Script::load(context, rs_test::library("crossfade"))) {}

  // Despite its name, rsAllocationOut is the second source; the destination is the image passed to
  // launch.
  void bind(const rs::Allocation& first, const rs::Allocation& second, uint8_t alpha) {
    script.bind("rsAllocationIn", first);
    script.bind("rsAllocationOut", second);
    script.set<uint8_t>("alpha", alpha);
  }

  rs_pixel fade_one(rs_pixel first, rs_pixel second, uint8_t alpha) {
    const rs::Allocation a = rs::Allocation::create_2d(4, 1, 1), b = rs::Allocation::create_2d(4, 1, 1);
    const rs::Allocation out = rs::Allocation::create_2d(4, 1, 1);
    a.at<rs_pixel>(0, 0) = first;
    b.at<rs_pixel>(0, 0) = second;
    bind(a, b, alpha);
    script.launch("setImageAlpha", nullptr, &out);
    return out.at<rs_pixel>(0, 0);
  }
};

TEST(Crossfade, MovesEachComponentTowardsTheSecondImageRoundingTowardsTheFirst) {
  struct Case {
    uint8_t alpha;
    rs_pixel first, second, result;
  };
  // At weight 254 a difference of 1 gives 254 / 255, truncated to 0, so 0 and 1 both stay at the
  // first image's value.
  const Case cases[] = {
      {0, {10, 200, 30, 0}, {250, 0, 90, 77}, {10, 200, 30, 77}},     // colour of the first, alpha of the second
      {255, {10, 200, 30, 0}, {250, 0, 90, 77}, {250, 0, 90, 77}},    // exactly the second
      {1, {0, 255, 0, 9}, {255, 0, 0, 9}, {1, 254, 0, 9}},
      {254, {0, 1, 7, 9}, {1, 0, 7, 9}, {0, 1, 7, 9}},
      {100, {10, 20, 10, 0}, {20, 10, 10, 255}, {13, 17, 10, 255}},
      {128, {0, 255, 3, 0}, {255, 0, 3, 255}, {128, 127, 3, 255}},    // not symmetric
      {77, {5, 6, 7, 8}, {5, 6, 7, 8}, {5, 6, 7, 8}},                 // equal sources
  };
  Fader fader(1);
  for (const Case& c : cases) EXPECT_EQ(fader.fade_one(c.first, c.second, c.alpha), c.result) << "alpha " << +c.alpha;
}

TEST(Crossfade, MatchesTheReferenceForEveryPairOfComponentsAndEveryWeight) {
  // Pixel (a, b) of the first image holds a in every colour lane and of the second b: all 65536 pairs.
  const rs::Allocation first = rs::Allocation::create_2d(4, 256, 256);
  const rs::Allocation second = rs::Allocation::create_2d(4, 256, 256);
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t a = 0; a < 256; ++a) {
      // The alpha lanes hold the opposite values to the colours, so a kernel taking alpha from the
      // first image would fail wherever a and b differ.
      first.at<rs_pixel>(a, b) = {uint8_t(a), uint8_t(a), uint8_t(a), uint8_t(b)};
      second.at<rs_pixel>(a, b) = {uint8_t(b), uint8_t(b), uint8_t(b), uint8_t(a)};
    }
  Fader fader;
  fader.script.bind("rsAllocationIn", first);
  fader.script.bind("rsAllocationOut", second);
  const rs::Allocation out = rs::Allocation::create_2d(4, 256, 256);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int alpha = 0; alpha < 256; ++alpha) {
    fader.script.set<uint8_t>("alpha", uint8_t(alpha));
    fader.script.launch("setImageAlpha", nullptr, &out);
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t a = 0; a < 256; ++a) {
        const uint8_t want = reference(int(a), int(b), alpha);
        // The parentheses around the expected pixel keep the macro from splitting its arguments at
        // the commas inside the braces.
        ASSERT_EQ(out.at<rs_pixel>(a, b), (rs_pixel{want, want, want, uint8_t(a)})) << a << " -> " << b << " alpha " << alpha;
      }
  }
}

TEST(Crossfade, MatchesTheReferenceOnRandomImagesForEveryCutAndThreadCount) {
  constexpr uint32_t width = 61, height = 37;
  // Padded rows: the kernel must address through the stride.
  const rs::Allocation first = rs::Allocation::create_2d(4, width, height, 4 * width + 20);
  const rs::Allocation second = rs::Allocation::create_2d(4, width, height);
  rs_test::fill_random(first, 1);
  rs_test::fill_random(second, 2);
  for (uint8_t alpha : {0, 1, 100, 128, 200, 255}) {
    for (unsigned threads : rs_test::thread_counts()) {
      // The thread count is fixed when the context is built, so each count needs a Fader of its
      // own.
      Fader fader(threads);
      fader.bind(first, second, alpha);
      // Rows here are 252 bytes apart against 264 in the first image, so using one image's stride
      // for the other would go wrong from the second row on.
      const rs::Allocation out = rs::Allocation::create_2d(4, width, height, 4 * width + 8);
      // The seed depends only on the thread count and the weight, so a failing combination can be
      // run again with the same seed.
      fader.script.launch("setImageAlpha", nullptr, &out, {.random_cut_seed = threads * 31u + alpha});
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          ASSERT_EQ(out.at<rs_pixel>(x, y), faded(first.at<rs_pixel>(x, y), second.at<rs_pixel>(x, y), alpha))
              << x << ", " << y << " alpha " << +alpha;
        }
    }
  }
}

TEST(Crossfade, MayWriteIntoEitherSource) {
  constexpr uint32_t width = 33, height = 17;
  Fader fader;
  for (int into = 0; into < 2; ++into) {
    // Sources are made anew for each direction, since the launch into a source overwrites it.
    const auto [first, second] = random_sources(width, height, 3);
    fader.bind(first, second, 99);
    const rs::Allocation apart = rs::Allocation::create_2d(4, width, height);
    // This launch has to come first, while both sources still hold their original pixels.
    fader.script.launch("setImageAlpha", nullptr, &apart);
    const rs::Allocation& source = into == 0 ? first : second;
    fader.script.launch("setImageAlpha", nullptr, &source);
    EXPECT_EQ(rs_test::contents(source), rs_test::contents(apart)) << (into == 0 ? "first" : "second");
  }
}

TEST(Crossfade, MixesALargePhotoSizedImageOnAllCores) {
  constexpr uint32_t width = 4000, height = 3000;
  const auto [first, second] = random_sources(width, height, 5);
  Fader fader;
  fader.bind(first, second, 170);
  const rs::Allocation out = rs::Allocation::create_2d(4, width, height);
  fader.script.launch("setImageAlpha", nullptr, &out);
  rs_test::Random pick(7);
  // Checking 20000 picks instead of all 12 million pixels keeps the comparison short; the fixed
  // seed makes the picks repeatable.
  for (int i = 0; i < 20000; ++i) {
    const uint32_t x = pick.below(width), y = pick.below(height);
    ASSERT_EQ(out.at<rs_pixel>(x, y), faded(first.at<rs_pixel>(x, y), second.at<rs_pixel>(x, y), 170));
  }
}

// Runs of every length that the byte lanes treat differently (4 or 8 pixels a step, the rest one byte at
// a time), beginning on and off a step: every cell of the run against the reference, the cells before it
// untouched.
TEST(Crossfade, EveryRunLengthMatchesTheReference) {
  Fader fader(1);
  for (const uint32_t length : rs_test::kRunLengths) {
    for (const uint32_t start : {0u, 3u}) {
      const uint32_t width = start + length, height = 8;
      // Multiplying by 8 leaves room for both starts and for the second image's seed + 1, so no
      // two combinations of length and start share a seed.
      const auto [first, second] = random_sources(width, height, 8 * length + start);
      for (const uint8_t alpha : {1, 127, 128, 254, 255}) {
        fader.bind(first, second, alpha);
        const rs::Allocation out = rs::Allocation::create_2d(4, width, height);
        rs_test::fill_random(out, alpha);
        const rs::Allocation before = rs::Allocation::create_2d(4, width, height);
        // The copy must precede the launch: it is what the cells left of start are compared with.
        // Both images are created alike, so one byte count fits both.
        std::memcpy(before.data(), out.data(), out.size_bytes());
        fader.script.launch("setImageAlpha", nullptr, &out,
                            {.x = rs::Range{start, width}, .run_length = rs::LaunchOptions::kWholeRows});
        for (uint32_t y = 0; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(out.at<rs_pixel>(x, y), x < start ? before.at<rs_pixel>(x, y)
                                                        : faded(first.at<rs_pixel>(x, y), second.at<rs_pixel>(x, y), alpha))
                << "runs of " << length << " from " << start << ", alpha " << +alpha << ", cell (" << x << ", " << y << ")";
      }
    }
  }
}

// The build as it ships against the portable one (a step of 32 bytes, eight pixels, with AVX2), at weights
// that reach both ends of the fade.
TEST(Crossfade, GivesThePortableBitsForEveryRun) {
  rs::Context context;
  rs::Script shipping = rs::Script::load(context, rs_test::library_build("crossfade", ""));
  rs::Script portable = rs::Script::load(context, rs_test::library_build("crossfade", "portable"));
  const rs_test::LanesKernel fade{
      .kernel = "setImageAlpha",
      .widest = 8,
      .widths = {19, 40},
      .rows = 2,
      .prepare = [](rs::Script& script, uint32_t width, uint64_t seed) {
        const auto [first, second] = random_sources(width, 2, seed);
        script.bind("rsAllocationIn", first);
        script.bind("rsAllocationOut", second);
        constexpr uint8_t kAlphas[] = {0, 1, 127, 128, 254, 255};
        // The seed also selects the weight: seed 8 gives index 2, weight 127.
        script.set<uint8_t>("alpha", kAlphas[seed % std::size(kAlphas)]);
        rs_test::LanesLaunch launch{.out = rs::Allocation::create_2d(4, width, 2)};
        rs_test::fill_random(launch.out, ~seed);
        return launch;
      }};
  EXPECT_TRUE(rs_test::lanes_agree(shipping, portable, fade));
}

}  // namespace
