// The photo-pop chain and the two pixel routines it is made of.
#include "platform/imaging/photo_pop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel.h"
#include "core/state.h"
#include "effects/effect_context.h"
#include "imaging/state.h"
#include "platform/imaging/blur.h"
#include "tolvane.h"

namespace tvn::imaging {
namespace {
constexpr int64_t kParallelPixels = 1000;
}

int sharpen_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  int level, int channels) {
  if (!src || !dst || src == dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4 || level < 0) return 0;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(w) * bpp) return 0;
  // The blur goes into dst first; each output byte then reads only its own
  // blurred value and source value.
  if (!blur_image(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, 100, 0)) return 0;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    const uint8_t* s = src + y * srcRowBytes;
    uint8_t* d = dst + y * dstRowBytes;
    for (int64_t i = 0; i < int64_t(w) * bpp; ++i) {
      const int c = int(i % bpp);
      if (!(channels >> c & 1)) {
        d[i] = s[i];
        continue;
      }
      const int v = s[i] + ((s[i] - d[i]) * level + (s[i] >= d[i] ? 5 : -5)) / 10;
      d[i] = uint8_t(std::clamp(v, 0, 255));
    }
  });
  return 1;
}

int modify_image_saturation(uint8_t* img, int w, int h, int bpp, int rowBytes, double factor) {
  if (!img || w <= 0 || h <= 0 || (bpp != 3 && bpp != 4) || int64_t(rowBytes) < int64_t(w) * bpp) return 0;
  if (!std::isfinite(factor)) return 0;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    uint8_t* p = img + y * rowBytes;
    for (int x = 0; x < w; ++x, p += bpp) {
      const int luma = (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(int(std::lround(luma + (p[c] - luma) * factor)), 0, 255));
    }
  });
  return 1;
}

float photo_pop_saturation(double saturation) {
  const float s = float(saturation);
  return s > 50.0f ? (s - 50.0f) * 0.04f + 1.0f : s * 0.06f - 2.0f;
}

int32_t photo_pop(int32_t contrast, double saturation, bool extra) {
  const int32_t w = PageWidth, h = PageHeight;
  if (PagePixels() <= 0) return 0;
  // 1. Sharpen in 24 bits.
  TVN_IPLAllocSrcBuffer24();
  TVN_IPLAllocDstBuffer24();
  if (HoldsPage(SrcBuffer24, 3) && HoldsPage(DstBuffer24, 3) &&
      sharpen_image(SrcBuffer24.data, w, h, 3, w * 3, DstBuffer24.data, w * 3, 5, 7))
    TVN_LoadRGB24(DstBuffer24.data, w * 3, 1);
  TVN_IPLFreeSrcBuffer24();
  TVN_IPLFreeDstBuffer24();
  // 2, 3. Hyper Contrast, once more first when asked.
  TVN_IPLUpdateSrcBuffer32();
  const auto hyperContrast = [&](int32_t slider) {
    IPLRunEffect("Hyper Contrast", 0, slider, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (HoldsPage(DstBuffer32, 4)) TVN_LoadRGBA32(DstBuffer32.data, w * 4, 1);
    TVN_IPLUpdateSrcBuffer32();
  };
  if (extra) hyperContrast(1);
  hyperContrast(contrast);
  // 4. Saturation.
  TVN_IPLUpdateSrcBuffer32();
  if (!HoldsPage(SrcBuffer32, 4) ||
      !modify_image_saturation(SrcBuffer32.data, w, h, 4, w * 4, photo_pop_saturation(saturation)))
    return 0;
  TVN_LoadRGBA32(SrcBuffer32.data, w * 4, 1);
  return 1;
}

}  // namespace tvn::imaging
