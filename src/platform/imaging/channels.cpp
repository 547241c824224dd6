// Channel order of 8-bit four-byte pixels.
#include "platform/imaging/channels.h"

#include <utility>

#include "core/parallel.h"
#include "core/vector_rows.h"
#include "platform/imaging/image_args.h"

namespace tvn::imaging {

// Reorders, reduces and interleaves the channels of 8-bit images, checking the arguments first and
// then handling each row on its own, so that large pictures can be split across threads without
// two rows writing the same bytes.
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

namespace tvn::imaging {

int grayscale_8bit(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* plane, int planeRowBytes,
                   int flags) {
  (void)flags;
  // The grey plane holds one byte a pixel, so its stride is held to w alone, while the source
  // stride must cover w x bpp; the product is taken in 64 bits so that it cannot overflow.
  if (!src || !plane || w <= 0 || h <= 0 || bpp < 1 || bpp > 4 || int64_t(srcRowBytes) < int64_t(w) * bpp ||
      planeRowBytes < w)
    return 0;
  ParallelFor(0, h, int64_t(w) * h >= kFilterParallelPixels, [&](int64_t y) {
    const uint8_t* p = src + int64_t(srcRowBytes) * y;
    uint8_t* out = plane + int64_t(planeRowBytes) * y;
    vec::LumaRow(p, bpp, out, w);
  });
  return 1;
}

int combine_channels(const uint8_t* const* planes, int w, int h, int count, int planeRowBytes, uint8_t* dst,
                     int dstRowBytes) {
  if (!planes || !dst || w <= 0 || h <= 0 || count < 1 || count > 4 || planeRowBytes < w ||
      int64_t(dstRowBytes) < int64_t(w) * count)
    return 0;
  ParallelFor(0, h, int64_t(w) * h >= kFilterParallelPixels, [&](int64_t y) {
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int c = 0; c < count; ++c) {
      // Skipping the plane before any offset is added keeps pointer arithmetic off a null pointer.
      if (!planes[c]) continue;
      const uint8_t* in = planes[c] + int64_t(planeRowBytes) * y;
      // With count 3, x = 2 and c = 1 the sample lands at byte 2 * 3 + 1 = 7 of the row.
      for (int x = 0; x < w; ++x) out[int64_t(x) * count + c] = in[x];
    }
  });
  return 1;
}

}  // namespace tvn::imaging
