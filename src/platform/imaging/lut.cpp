// Lookup tables: a row loop over the channels that have a table.
#include "core/parallel.h"
#include "platform/imaging/lut.h"

#include <cstdint>

namespace tvn::imaging {

int apply_luts_to_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, const uint8_t* lut0,
                        const uint8_t* lut1, const uint8_t* lut2, const uint8_t* lut3, int flags) {
  (void)flags;
  if (!pixels || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  // The product is taken in 64 bits, so a large width cannot overflow and slip past the check.
  if (int64_t(rowBytes) < int64_t(w) * bpp) return 0;
  const uint8_t* const luts[4] = {lut0, lut1, lut2, lut3};
  // Each row is rewritten from its own bytes alone, so rows can run in any order.
  ParallelFor(0, h, int64_t(w) * h > 1000, [&](int y) {
    uint8_t* row = pixels + int64_t(rowBytes) * y;
    for (int c = 0; c < bpp; ++c) {
      const uint8_t* lut = luts[c];
      if (!lut) continue;
      uint8_t* p = row + c;
      // Each byte is looked up once, from its old value, so working in place needs no copy.
      for (int x = 0; x < w; ++x, p += bpp) *p = lut[*p];
    }
  });
  return 1;
}

}  // namespace tvn::imaging
