// 3 x 3 sharpening against the mean of the eight neighbours.
#include "platform/imaging/photo_pop.h"

#include <algorithm>
#include <memory>

#include "platform/imaging/pixel_loop.h"
#include "platform/imaging/source_copy.h"

namespace tvn::imaging {

int sharpen_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  int level, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes)) return 0;
  const int64_t rowLen = int64_t(w) * bpp;
  std::unique_ptr<uint8_t[]> copy;
  if (!DetachOverlappingSource(src, srcRowBytes, dst, dstRowBytes, rowLen, h, copy)) return 0;
  // amount = level / 10 as an integer ratio over 80 (10 x the 8 neighbours).
  const int amount = std::clamp(level, 0, 100);
  ForEachRow(w, h, [&](int y) {
    const uint8_t* rows[3] = {src + int64_t(srcRowBytes) * std::max(y - 1, 0), src + int64_t(srcRowBytes) * y,
                              src + int64_t(srcRowBytes) * std::min(y + 1, h - 1)};
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      const int xs[3] = {std::max(x - 1, 0) * bpp, x * bpp, std::min(x + 1, w - 1) * bpp};
      for (int c = 0; c < bpp; ++c) {
        const int centre = rows[1][xs[1] + c];
        if (!(channelFlags & (1 << c)) || amount == 0) {
          out[xs[1] + c] = uint8_t(centre);
          continue;
        }
        int sum = 0;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) sum += rows[j][xs[i] + c];
        sum -= centre;
        const int diff = 8 * centre - sum;  // 8 x (centre - mean)
        const int v = centre + (diff * amount + (diff >= 0 ? 40 : -40)) / 80;
        out[xs[1] + c] = ClampByte(v);
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
