// Sized box blur: running sums down the columns, then across the rows, so the
// cost does not grow with the size.
#include "platform/imaging/blur_more.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

int blur_more(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes, int size,
              double strength, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes) || std::isnan(strength))
    return 0;
  const int r = std::clamp(size, 0, 100);
  const double mix = std::clamp(strength, 0.0, 1.0);
  const int64_t rowLen = int64_t(w) * bpp;
  // Column sums of every window, one row at a time, into a 32-bit plane.
  std::unique_ptr<uint32_t[]> cols(new (std::nothrow) uint32_t[size_t(rowLen * h)]);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(rowLen * h)]);
  if (!cols || !copy) return 0;
  for (int y = 0; y < h; ++y) std::copy_n(src + int64_t(srcRowBytes) * y, rowLen, copy.get() + rowLen * y);
  const uint8_t* in = copy.get();
  ParallelForBlocks(0, rowLen, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) {
      uint32_t sum = 0;
      for (int k = -r; k <= r; ++k) sum += in[rowLen * std::clamp(k, 0, h - 1) + i];
      for (int y = 0; y < h; ++y) {
        cols[size_t(rowLen * y + i)] = sum;
        sum += in[rowLen * std::min(y + r + 1, h - 1) + i];
        sum -= in[rowLen * std::max(y - r, 0) + i];
      }
    }
  });
  const double area = double(2 * r + 1) * double(2 * r + 1);
  ForEachRow(w, h, [&](int y) {
    const uint32_t* c = cols.get() + rowLen * y;
    const uint8_t* p = in + rowLen * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int ch = 0; ch < bpp; ++ch) {
      if (!(channelFlags & (1 << ch))) {
        for (int x = 0; x < w; ++x) out[x * bpp + ch] = p[x * bpp + ch];
        continue;
      }
      uint64_t sum = 0;
      for (int k = -r; k <= r; ++k) sum += c[std::clamp(k, 0, w - 1) * bpp + ch];
      for (int x = 0; x < w; ++x) {
        const double blurred = double(sum) / area;
        const double v = p[x * bpp + ch];
        out[x * bpp + ch] = ClampByte(v + (blurred - v) * mix);
        sum += c[std::min(x + r + 1, w - 1) * bpp + ch];
        sum -= c[std::max(x - r, 0) * bpp + ch];
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
