// The sized blur reuses the engine's two blurs and mixes by strength, rows
// in parallel.
#include "platform/imaging/blur_more.h"

#include <algorithm>
#include <cmath>

#include "core/parallel.h"
#include "platform/imaging/blur.h"
#include "platform/imaging/gaussian_blur.h"

namespace tvn::imaging {

// Runs the 3 x 3 or the Gaussian blur into dst at full strength, then goes over the rows again and
// blends each blurred sample with its source sample in place, which is why src must still hold the
// unblurred picture and equal pointers are refused.
int blur_image_sized(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                     int size, float strength, int channels) {
  if (!src || !dst || src == dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4 || size < 0 || std::isnan(strength))
    return 0;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(w) * bpp) return 0;
  const int ok = size == 0 ? blur_image(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, 100, 0)
                           : gaussian_blur(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, double(size), kBlurAllChannels);
  if (!ok) return 0;
  // The strength becomes a weight in 256ths: 0.5 gives k = 128, and a source of 100 with a blur of
  // 50 gives (12800 + 6400 + 128) >> 8 = 75.
  const int k = int(std::lround(std::clamp(strength, 0.0f, 1.0f) * 256.0f));
  ParallelFor(0, h, int64_t(w) * h > 1000, [&](int64_t y) {
    const uint8_t* s = src + y * srcRowBytes;
    uint8_t* d = dst + y * dstRowBytes;
    for (int64_t i = 0; i < int64_t(w) * bpp; ++i) {
      if (!(channels >> (i % bpp) & 1)) {
        d[i] = s[i];
        continue;
      }
      d[i] = uint8_t((s[i] * (256 - k) + d[i] * k + 128) >> 8);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
