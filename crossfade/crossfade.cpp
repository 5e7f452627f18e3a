// Cross-fade: each result pixel moves from the first image's colour towards the second's by a constant
// weight in 255ths; its alpha is the second image's.
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

RS_INFO(RS_INFO_CROSSFADE);

RS_EXPORT rs_allocation rsAllocationIn = {};   // first source
RS_EXPORT rs_allocation rsAllocationOut = {};  // second source, despite its name: only read
RS_EXPORT uint8_t alpha = 0;                   // weight of the second source, 0..255

// a + (b - a) * weight / 255, the quotient truncated towards zero, so the result rounds towards a and
// always lies between a and b. The magnitude |b - a| * weight is at most 65025, and for n below 65536
// floor(n / 255) = (n + 1 + (n >> 8)) >> 8 exactly, which keeps every step in 16-bit lanes that the
// compiler vectorises.
static inline __attribute__((always_inline)) uint8_t fade(uint8_t a, uint8_t b, uint16_t weight) {
  const bool rising = b >= a;
  const uint16_t n = static_cast<uint16_t>((rising ? b - a : a - b) * weight);
  const uint16_t q = static_cast<uint16_t>((n + 1 + (n >> 8)) >> 8);
  return static_cast<uint8_t>(rising ? a + q : a - q);
}

// The cells of a run are consecutive pixels of one row in all three allocations, so the run is handled as
// one stretch of bytes: R, G and B fade, A comes from the second source. Walking the bytes in order, each
// cell's sources are read before its result is stored, so the output may be either source.
RS_EXPAND(setImageAlpha) {
  if (x1 >= x2) return;
  // A valid allocation lies below 4 GiB, so stepping from the run's first element reaches the same
  // addresses as addressing every element on its own.
  const uint32_t y = record->current[1];
  const uint8_t* first = rsElementAt(rsAllocationIn, x1, y, 4);
  const uint8_t* second = rsElementAt(rsAllocationOut, x1, y, 4);
  uint8_t* out = record->out[0];
  const uint16_t weight = alpha;
  const uint32_t bytes = (x2 - x1) * 4;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint8_t mixed = fade(first[i], second[i], weight);
    out[i] = (i & 3) == 3 ? second[i] : mixed;
  }
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
