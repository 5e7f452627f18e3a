// HEIF (HEIC and AVIF) through the image reader: libheif's box parser and the decoders behind it, with
// the primary image's size checked before it is decoded.
#include <cstdint>

#include "bounded_read.h"

// libdav1d (libheif's AV1 decoder) keeps a small block of its own on some damaged AV1 data and never lets
// it go: a leak of that library, not of the reader, which the leak checker is told to pass over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::read_bounded(data, size);
  return 0;
}
