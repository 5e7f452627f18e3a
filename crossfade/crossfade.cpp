// Cross-fade: each result pixel moves from the first image's colour towards the second's by a constant
// weight in 255ths; its alpha is the second image's.
#include "frame/elements.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

RS_INFO(RS_INFO_CROSSFADE);

RS_EXPORT rs_allocation rsAllocationIn = {};   // first source
RS_EXPORT rs_allocation rsAllocationOut = {};  // second source, despite its name: only read
RS_EXPORT uint8_t alpha = 0;                   // weight of the second source, 0..255

// a + (b - a) * weight / 255 with the division truncated towards zero (C++ integer division), so the
// result rounds towards the first image and always lies between a and b.
static inline __attribute__((always_inline)) uint8_t fade(int32_t a, int32_t b, int32_t weight) {
  return static_cast<uint8_t>(a + (b - a) * weight / 255);
}

RS_EXPAND(setImageAlpha) {
  const int32_t weight = alpha;
  rsCellLoopOutXY<rs_pixel>(record, x1, x2, [weight](uint32_t x, uint32_t y) {
    const rs_pixel a = rsGetElementAt<rs_pixel>(rsAllocationIn, x, y);
    const rs_pixel b = rsGetElementAt<rs_pixel>(rsAllocationOut, x, y);
    return rs_pixel{fade(a.r, b.r, weight), fade(a.g, b.g, weight), fade(a.b, b.b, weight), b.a};
  });
}

RS_DTOR {
  rsClearObject(&rsAllocationIn);
  rsClearObject(&rsAllocationOut);
}
