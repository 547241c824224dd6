// Channel order of 8-bit four-byte pixels.
#include "core/parallel.h"
#include "platform/imaging/channels.h"

#include <utility>

namespace tvn::imaging {

int rgba_to_bgra(uint8_t* pixels, int w, int h, int rowBytes) {
  if (!pixels || w <= 0 || h <= 0 || int64_t(rowBytes) < int64_t(w) * 4) return 0;
  // Each row is swapped on its own, so a split of the rows gives the same
  // bytes as one pass.
  ParallelFor(0, h, int64_t(w) * h > 1000, [&](int y) {
    uint8_t* p = pixels + int64_t(y) * rowBytes;
    for (int x = 0; x < w; ++x, p += 4) std::swap(p[0], p[2]);
  });
  return 1;
}

}  // namespace tvn::imaging
