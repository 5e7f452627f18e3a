// Prints the cross-fade of two fixed random images at several weights, for the cross-width comparison.
#include <cstdio>

#include "rs/runtime.h"
#include "support/test_support.h"

int main() {
  rs::Context context;
  rs::Script script = rs::Script::load(context, rs_test::library("crossfade"));
  const rs::Allocation first = rs::Allocation::create_2d(4, 97, 61);
  const rs::Allocation second = rs::Allocation::create_2d(4, 97, 61);
  rs_test::fill_random(first, 11);
  rs_test::fill_random(second, 12);
  script.bind("rsAllocationIn", first);
  script.bind("rsAllocationOut", second);
  const rs::Allocation out = rs::Allocation::create_2d(4, 97, 61);
  // The weights take in both ends, 0 and 255, and their neighbours. Each result goes to standard
  // output before the next launch reuses `out`, so the images follow one another in list order,
  // and reordering the weights changes the byte stream.
  for (int alpha : {0, 1, 64, 128, 254, 255}) {
    script.set<uint8_t>("alpha", static_cast<uint8_t>(alpha));
    script.launch("setImageAlpha", nullptr, &out);
    std::fwrite(out.data(), 1, out.size_bytes(), stdout);
  }
  return 0;
}
