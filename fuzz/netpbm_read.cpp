// Binary PPM (P6) and PAM (P7) through the image reader. The reader keeps one row and reads the samples
// as the rows are asked for, so the bounded read alone keeps a vast claim cheap.
#include <cstdint>

#include "bounded_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::read_bounded(data, size);
  return 0;
}
