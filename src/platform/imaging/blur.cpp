// 3 x 3 binomial blur, separable: a vertical [1 2 1] pass into a row of
// 16-bit sums, then a horizontal [1 2 1] pass and one rounding shift.
#include "core/parallel.h"
#include "platform/imaging/blur.h"
#include "platform/imaging/source_copy.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tvn::imaging {

int blur_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
               int dstRowBytes, int level, int flags) {
  (void)flags;
  if (!src || !dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  const int64_t rowLen = int64_t(w) * bpp;
  if (srcRowBytes < rowLen || dstRowBytes < rowLen) return 0;
  level = std::clamp(level, 0, 100);

  // Each output row reads three source rows, so a shared image is copied
  // first; otherwise rows already written would feed the next ones.
  std::unique_ptr<uint8_t[]> copy;
  if (!DetachOverlappingSource(src, srcRowBytes, dst, dstRowBytes, rowLen, h, copy)) return 0;

  const int threads = std::max(1, par::ThreadCount());
  std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[std::size_t(rowLen * threads)]);
  if (!sums) return 0;

  ParallelFor(0, h, int64_t(w) * h > 1000, [&](int y) {
    uint16_t* col = sums.get() + rowLen * par::ThreadIndex();
    const uint8_t* up = src + int64_t(srcRowBytes) * std::max(y - 1, 0);
    const uint8_t* mid = src + int64_t(srcRowBytes) * y;
    const uint8_t* down = src + int64_t(srcRowBytes) * std::min(y + 1, h - 1);
    for (int64_t i = 0; i < rowLen; ++i) col[i] = uint16_t(up[i] + 2 * mid[i] + down[i]);

    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      const int64_t left = int64_t(std::max(x - 1, 0)) * bpp;
      const int64_t here = int64_t(x) * bpp;
      const int64_t right = int64_t(std::min(x + 1, w - 1)) * bpp;
      for (int c = 0; c < bpp; ++c) {
        const int blurred = (col[left + c] + 2 * col[here + c] + col[right + c] + 8) >> 4;
        const int source = mid[here + c];
        out[here + c] = uint8_t(source + (blurred - source) * level / 100);
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
