// Fades two small images through the installed libraries and prints the result.
#include <cstdio>

#include "rsimage/rsimage.h"

int main() {
  try {
    rs::Context context(2);
    rsimage::Image first(2, 1, {0, 0, 0, 0}), second(2, 1, {255, 100, 10, 255});
    const rsimage::Image faded = rsimage::crossfade(context, first, second, {.alpha = 128});
    for (const rsimage::Pixel& p : faded.pixels) std::printf("%d %d %d %d\n", p.r, p.g, p.b, p.a);
    std::printf("found %s\n", rsimage::find_script("crossfade").c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "consumer: %s\n", error.what());
    return 1;
  }
}
