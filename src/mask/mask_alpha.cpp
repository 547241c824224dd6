// The mask applied to the alpha of caller RGBA32 images, and the alpha-range
// replacement that shares their page-sized image convention.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/parallel.h"
#include "core/guard.h"
#include "core/state.h"
#include "mask/state.h"

namespace tvn {
namespace {

// Inclusive page rectangle (x0, y0)-(x1, y1) whose top-left is the image's
// first pixel; only the part on the page is touched. Alpha is weakened by
// the high byte of the mask (byte coverage).
void ApplyMaskToAlphaRect(uint8_t* img, int32_t rowBytes, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!img || !MaskPlane) return;
  const int32_t cx0 = std::max(x0, 0);
  const int32_t cy0 = std::max(y0, 0);
  const int32_t cx1 = std::min(x1, PageWidth - 1);
  const int32_t cy1 = std::min(y1, PageHeight - 1);
  if (cx0 > cx1 || cy0 > cy1) return;
  // An image row must hold every column that is touched.
  if (int64_t(rowBytes) < (int64_t(cx1) - x0 + 1) * 4) return;
  const int64_t pixels = (int64_t(cx1) - cx0 + 1) * (int64_t(cy1) - cy0 + 1);
  ParallelFor(cy0, int64_t(cy1) + 1, pixels > kMaskParallelPixels, [&](int32_t py) {
    const uint16_t* m = MaskPlane + int64_t(py) * PageWidth;
    uint8_t* row = img + (int64_t(py) - y0) * rowBytes;
    for (int32_t px = cx0; px <= cx1; ++px) {
      uint8_t& alpha = row[(int64_t(px) - x0) * 4 + 3];
      const uint32_t h = m[px] >> 8;
      if (h == 0)
        alpha = 0;
      else if (h < 255)
        alpha = uint8_t((uint32_t(alpha) * (h + 1)) >> 8);
    }
  });
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_ApplyMaskToAlpha_RGBA32(uint8_t* img) {
  Guard("ApplyMaskToAlpha_RGBA32", [&] {
    ApplyMaskToAlphaRect(img, PageWidth * 4, 0, 0, PageWidth - 1, PageHeight - 1);
  });
}

TVN_API void TVN_ApplyMaskToAlphaRect_RGBA32(uint8_t* img, int32_t rowBytes, int32_t x0, int32_t y0, int32_t x1,
                                             int32_t y1) {
  Guard("ApplyMaskToAlphaRect_RGBA32", [&] { ApplyMaskToAlphaRect(img, rowBytes, x0, y0, x1, y1); });
}

TVN_API void TVN_ReplaceFromRGBAImageAlphaRange(uint8_t* img, int32_t a, float percent, int32_t r, int32_t g,
                                                int32_t b, int32_t a2) {
  Guard("ReplaceFromRGBAImageAlphaRange", [&] {
    if (!img || !MaskPlane) return;
    const double t = std::trunc(double(percent) * 2.56);
    const int64_t n = PagePixels();
    ParallelFor(0, n, n > kMaskParallelPixels, [&](int64_t i) {
      uint8_t* p = img + i * 4;
      if (double(std::llabs(int64_t(p[3]) - a)) <= t) {
        p[0] = uint8_t(r);
        p[1] = uint8_t(g);
        p[2] = uint8_t(b);
        p[3] = uint8_t(a2);
      }
    });
  });
}

}  // extern "C"
