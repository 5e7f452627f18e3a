// TIFF through the image reader: both the row-by-row path of 8-bit strips and libtiff's RGBA interface
// for the other layouts, with the strip table checked against the data before any row is decoded.
#include <cstdint>

#include "bounded_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::read_bounded(data, size);
  return 0;
}
