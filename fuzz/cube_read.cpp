// The .cube text reader on fuzzed text: any input either gives a 512 x 512 opaque cube or throws
// rsimage::Error (anything else thrown escapes, and libFuzzer reports it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "rsimage/error.h"
#include "rsimage/operations/cube_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  rsimage::Image cube;
  try {
    cube = rsimage::parse_cube(text, "fuzz.cube");
  } catch (const rsimage::Error&) {
    return 0;
  }
  if (cube.width != 512 || cube.height != 512 || cube.pixels.size() != size_t{512} * 512) {
    std::fprintf(stderr, "a cube of %u x %u\n", cube.width, cube.height);
    std::abort();
  }
  for (const rsimage::Pixel& p : cube.pixels)
    if (p.a != 255) {
      std::fprintf(stderr, "a cube entry with alpha %u\n", p.a);
      std::abort();
    }
  return 0;
}
