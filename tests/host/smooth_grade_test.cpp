// The smooth grade: identity tables of every size give every colour back, results against tetrahedral and
// trilinear interpolation worked out here in double arithmetic, the intensity, alpha, the tables read at
// their own size (.cube, Hald, tiled), and the faults it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "host_test_support.h"
#include "rsimage/rsimage.h"

namespace {

using rsimage::ColourTable;
using rsimage::Image;
using rsimage::Interpolation;
using rsimage::Pixel;

// A table of `size` points per axis whose entry at grid point (r, g, b) is f(x, y, z), each in 0..1 at
// x = r / (size - 1) and so on.
template <typename F>
ColourTable table_of(uint32_t size, F f) {
  ColourTable table;
  table.size = size;
  for (uint32_t b = 0; b < size; ++b)
    for (uint32_t g = 0; g < size; ++g)
      for (uint32_t r = 0; r < size; ++r) {
        const double last = size - 1;
        const std::array<double, 3> v = f(r / last, g / last, b / last);
        auto bits = [](double c) { return static_cast<uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); };
        table.entries.push_back({bits(v[0]), bits(v[1]), bits(v[2])});
      }
  return table;
}

ColourTable identity_table(uint32_t size) {
  return table_of(size, [](double x, double y, double z) { return std::array{x, y, z}; });
}

// A table that bends every axis and mixes them: far from linear, so that the choice of corners matters.
ColourTable curved_table(uint32_t size) {
  return table_of(size, [](double x, double y, double z) {
    return std::array{std::pow(x, 0.45) * 0.8 + 0.2 * z * z, 0.5 + 0.5 * std::sin(3.0 * y + x) * (1 - z),
                      std::sqrt(z) * 0.6 + 0.4 * x * y};
  });
}

// Every (r, g) pair with 16 blue values each, the blue values moving with r and g so that all 256 occur:
// about a million colours, a dense sample of all of them.
Image dense_colours() {
  Image image(4096, 256);
  for (uint32_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t r = i & 255, g = i >> 8 & 255, k = i >> 16;
    image.pixels[i] = {uint8_t(r), uint8_t(g), uint8_t((k * 17 + r * 3 + g * 5) & 255), uint8_t(i * 7)};
  }
  return image;
}

Image grade(const Image& image, const ColourTable& table, Interpolation interpolation, int intensity = 255) {
  rs::Context context;
  return rsimage::smooth_grade(context, image, table, {.interpolation = interpolation, .intensity = intensity});
}

// The graded colour of one pixel in double arithmetic, rounded: the interpolation the grade performs, on
// the table's own 16-bit entries.
Pixel reference(const ColourTable& table, Pixel p, Interpolation interpolation) {
  const int n = static_cast<int>(table.size);
  int low[3];
  double f[3];
  const uint8_t in[3] = {p.r, p.g, p.b};
  for (int c = 0; c < 3; ++c) {
    const double min = table.domain_min[c], max = table.domain_max[c];
    const double position = std::clamp((in[c] / 255.0 - min) / (max - min), 0.0, 1.0) * (n - 1);
    low[c] = std::min(static_cast<int>(position), n - 2);
    f[c] = position - low[c];
  }
  auto entry = [&](int dr, int dg, int db, int c) {
    const rsimage::TableEntry& e = table.entries[((low[2] + db) * n + low[1] + dg) * n + low[0] + dr];
    return (c == 0 ? e.r : c == 1 ? e.g : e.b) / 65535.0;
  };
  uint8_t out[3];
  for (int c = 0; c < 3; ++c) {
    double v = 0;
    if (interpolation == Interpolation::trilinear) {
      for (int corner = 0; corner < 8; ++corner) {
        const int dr = corner & 1, dg = corner >> 1 & 1, db = corner >> 2;
        v += (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]) * entry(dr, dg, db, c);
      }
    } else {
      // Axes by falling fraction; the walk from the lower corner steps along them in that order.
      int order[3] = {0, 1, 2};
      std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
      int step[3] = {0, 0, 0};
      double previous = 1;
      for (int k = 0; k <= 3; ++k) {
        const double here = k < 3 ? f[order[k]] : 0;
        v += (previous - here) * entry(step[0], step[1], step[2], c);
        if (k < 3) step[order[k]] = 1;
        previous = here;
      }
    }
    out[c] = static_cast<uint8_t>(std::lround(v * 255));
  }
  return {out[0], out[1], out[2], p.a};
}

int worst_component(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const Pixel &p = a.pixels[i], &q = b.pixels[i];
    worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a) * 256});
  }
  return worst;
}

constexpr Interpolation kBoth[] = {Interpolation::tetrahedral, Interpolation::trilinear};

TEST(SmoothGrade, IdentityTablesOfEverySizeGiveEveryColourBack) {
  const Image colours = dense_colours();
  std::vector<std::pair<std::string, ColourTable>> tables;
  for (const uint32_t size : {2u, 3u, 17u, 33u, 64u, 65u, 256u})
    tables.emplace_back("size " + std::to_string(size), identity_table(size));
  // Hald tables hold 8-bit entries: exact where 255 is a multiple of the steps, as for levels 2 and 4.
  for (const uint32_t level : {2u, 4u}) {
    const uint32_t n = level * level, side = n * level;
    Image hald(side, side);
    for (uint32_t i = 0; i < side * side; ++i) {
      auto value = [n](uint32_t v) { return uint8_t(v * 255 / (n - 1)); };
      hald.pixels[i] = {value(i % n), value(i / n % n), value(i / n / n), 255};
    }
    tables.emplace_back("Hald level " + std::to_string(level), rsimage::hald_table(hald));
  }
  for (const auto& [name, table] : tables)
    for (const Interpolation interpolation : kBoth) {
      SCOPED_TRACE(name + (interpolation == Interpolation::trilinear ? ", trilinear" : ", tetrahedral"));
      EXPECT_TRUE(grade(colours, table, interpolation) == colours);
    }
  // The tiled identity's entries are the 64 levels rounded to 8 bits, so within one level.
  EXPECT_LE(worst_component(grade(colours, rsimage::tiled_cube_table(rsimage::identity_cube()), Interpolation::tetrahedral),
                            colours),
            1);
}

// Against the interpolation in double arithmetic: never more than one level apart, and the same on most
// pixels (the grade holds the entries in quarter levels, so about one in ten lies across a rounding
// boundary; a grade that truncated, or took wrong corners, would differ on far more).
TEST(SmoothGrade, InterpolatesAsWorkedOutInDoubles) {
  const Image colours = host_test::random_image(512, 256, 7);
  ColourTable with_domain = curved_table(9);
  with_domain.domain_min = {0.1, -0.2, 0.0};
  with_domain.domain_max = {0.9, 1.0, 0.5};
  const std::pair<const char*, ColourTable> tables[] = {
      {"curved 2", curved_table(2)}, {"curved 5", curved_table(5)}, {"curved 33", curved_table(33)},
      {"curved 9 with a domain", with_domain}};
  for (const auto& [name, table] : tables)
    for (const Interpolation interpolation : kBoth) {
      SCOPED_TRACE(std::string(name) + (interpolation == Interpolation::trilinear ? ", trilinear" : ", tetrahedral"));
      const Image graded = grade(colours, table, interpolation);
      size_t differ = 0;
      int worst = 0;
      for (size_t i = 0; i < colours.pixels.size(); ++i) {
        const Pixel expected = reference(table, colours.pixels[i], interpolation), got = graded.pixels[i];
        const int d = std::max({std::abs(expected.r - got.r), std::abs(expected.g - got.g), std::abs(expected.b - got.b)});
        worst = std::max(worst, d);
        differ += d != 0 || expected.a != got.a;
      }
      EXPECT_LE(worst, 1);
      EXPECT_LT(differ, colours.pixels.size() / 6);
    }
}

TEST(SmoothGrade, IntensityMixesTowardsTheSourceAndAlphaIsKept) {
  const Image colours = host_test::random_image(300, 200, 11);
  const ColourTable table = curved_table(17);
  for (const Interpolation interpolation : kBoth) {
    const Image full = grade(colours, table, interpolation);
    EXPECT_TRUE(grade(colours, table, interpolation, 0) == colours);
    for (const int intensity : {1, 100, 128, 254}) {
      SCOPED_TRACE("intensity " + std::to_string(intensity));
      const Image mixed = grade(colours, table, interpolation, intensity);
      bool as_said = true;
      for (size_t i = 0; i < colours.pixels.size(); ++i) {
        const uint8_t* s = &colours.pixels[i].r;
        const uint8_t* t = &full.pixels[i].r;
        const uint8_t* m = &mixed.pixels[i].r;
        for (int c = 0; c < 3; ++c) {
          const int d = t[c] - s[c];
          const int moved = (std::abs(d) * (intensity + 1)) >> 8;
          as_said = as_said && m[c] == s[c] + (d < 0 ? -moved : moved);
        }
        as_said = as_said && m[3] == s[3];
      }
      EXPECT_TRUE(as_said);
    }
    for (size_t i = 0; i < colours.pixels.size(); ++i) ASSERT_EQ(full.pixels[i].a, colours.pixels[i].a);
  }
}

// The fewest distinct values of one component (red, green or blue) across the image.
size_t distinct_levels(const Image& image) {
  size_t fewest = 256;
  for (int c = 0; c < 3; ++c) {
    std::set<uint8_t> seen;
    for (const Pixel& p : image.pixels) seen.insert((&p.r)[c]);
    fewest = std::min(fewest, seen.size());
  }
  return fewest;
}

// A grey ramp keeps every level through the identity and nearly every one through a real grade (the warm
// grade narrows one component's range to 228 levels, as ffmpeg's lut3d gives too), where the libraries'
// grade keeps 64.
TEST(SmoothGrade, RampsKeepTheirLevels) {
  Image ramp(256, 1);
  for (uint32_t v = 0; v < 256; ++v) ramp.pixels[v] = {uint8_t(v), uint8_t(v), uint8_t(v), 255};
  const ColourTable warm = rsimage::read_colour_table(rs_test::source_file("tools/data/warm.cube"));
  ASSERT_EQ(warm.size, 17u);
  rs::Context context;
  for (const Interpolation interpolation : kBoth) {
    EXPECT_EQ(distinct_levels(grade(ramp, identity_table(33), interpolation)), 256u);
    EXPECT_GE(distinct_levels(grade(ramp, warm, interpolation)), 220u);
  }
  EXPECT_LE(distinct_levels(rsimage::grade(context, ramp, rsimage::read_cube_file(rs_test::source_file("tools/data/warm.cube")))),
            64u);
}

// .cube text and Hald pictures are read at their own size, every entry kept.
TEST(SmoothGrade, TablesAreReadAtTheirOwnSize) {
  std::ostringstream text;
  text << "TITLE \"three\"\nLUT_3D_SIZE 3\nDOMAIN_MIN 0 0.25 0\nDOMAIN_MAX 1 0.75 2\n";
  for (int i = 0; i < 27; ++i) text << (i % 3) / 2.0 << ' ' << (i / 3 % 3) * 0.25 << ' ' << (i == 26 ? 1.5 : -0.5 * (i == 0)) << '\n';
  std::istringstream in(text.str());
  const ColourTable table = rsimage::parse_colour_table(in, "three.cube");
  EXPECT_EQ(table.size, 3u);
  EXPECT_EQ(table.domain_min, (std::array{0.0, 0.25, 0.0}));
  EXPECT_EQ(table.domain_max, (std::array{1.0, 0.75, 2.0}));
  ASSERT_EQ(table.entries.size(), 27u);
  EXPECT_EQ(table.entries[0], (rsimage::TableEntry{0, 0, 0}));         // -0.5 clamped
  EXPECT_EQ(table.entries[5], (rsimage::TableEntry{65535, 16384, 0}));  // 0.25 of 65535, rounded
  EXPECT_EQ(table.entries[26], (rsimage::TableEntry{65535, 32768, 65535}));
  std::istringstream truncated("LUT_3D_SIZE 3\n0 0 0\n");
  EXPECT_THROW(rsimage::parse_colour_table(truncated, "short.cube"), rsimage::Error);

  const Image hald = host_test::random_image(27, 27, 3);  // level 3: 9 points per axis
  const ColourTable from_hald = rsimage::hald_table(hald);
  ASSERT_EQ(from_hald.size, 9u);
  EXPECT_EQ(from_hald.entries[100], (rsimage::TableEntry{uint16_t(hald.pixels[100].r * 257),
                                                         uint16_t(hald.pixels[100].g * 257),
                                                         uint16_t(hald.pixels[100].b * 257)}));
  EXPECT_THROW(rsimage::hald_table(Image(26, 26)), rsimage::Error);
}

TEST(SmoothGrade, RefusesBrokenTablesAndIntensities) {
  const Image image = host_test::random_image(4, 4, 1);
  rs::Context context;
  ColourTable small = identity_table(2);
  small.size = 1;
  small.entries.resize(1);
  ColourTable short_of_entries = identity_table(3);
  short_of_entries.entries.pop_back();
  ColourTable flat_domain = identity_table(3);
  flat_domain.domain_max[1] = flat_domain.domain_min[1];
  ColourTable endless_domain = identity_table(3);
  endless_domain.domain_max[2] = INFINITY;
  for (const ColourTable* table : {&small, &short_of_entries, &flat_domain, &endless_domain})
    EXPECT_THROW(rsimage::smooth_grade(context, image, *table), rsimage::Error);
  for (const int intensity : {-1, 256})
    EXPECT_THROW(rsimage::smooth_grade(context, image, identity_table(2), {.intensity = intensity}), rsimage::Error);
  EXPECT_TRUE(rsimage::smooth_grade(context, Image(), identity_table(2)) == Image());
}

}  // namespace
