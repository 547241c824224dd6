// Block placement: the rectangle copy the undo store, the page geometry and
// the tiling code lean on, plus the alpha-composited variant used to draw a
// pasted picture over a working image.
#include "platform/imaging/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvn::imaging {
namespace {

// The part of a w x h block placed at (x, y) that lies inside an iw x ih
// image: image columns [x0, x1) and rows [y0, y1).
struct Clip {
  int64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Clip ClipBlock(int iw, int ih, int w, int h, int x, int y) {
  return {std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(int64_t(x) + w, iw),
          std::min<int64_t>(int64_t(y) + h, ih)};
}

bool ValidImage(const void* p, int w, int h, int bpp, int rowBytes) {
  return p && w > 0 && h > 0 && bpp > 0 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// Row copy in an order that is safe when the two images share memory.
void CopyRows(uint8_t* d, int64_t dRow, const uint8_t* s, int64_t sRow, int64_t rowLen, int64_t rows) {
  if (d > s) {
    for (int64_t r = rows - 1; r >= 0; --r) std::memmove(d + r * dRow, s + r * sRow, std::size_t(rowLen));
  } else {
    for (int64_t r = 0; r < rows; ++r) std::memmove(d + r * dRow, s + r * sRow, std::size_t(rowLen));
  }
}

void MixRows8(uint8_t* d, int64_t dRow, const uint8_t* s, int64_t sRow, int64_t rowLen, int64_t rows,
              uint32_t a) {
  const uint32_t inv = 255 - a;
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t* dp = d + r * dRow;
    const uint8_t* sp = s + r * sRow;
    for (int64_t i = 0; i < rowLen; ++i) dp[i] = uint8_t((sp[i] * a + dp[i] * inv + 127) / 255);
  }
}

void MixRows16(uint8_t* d, int64_t dRow, const uint8_t* s, int64_t sRow, int64_t values, int64_t rows,
               uint64_t a) {
  const uint64_t inv = 65535 - a;
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t* dp = d + r * dRow;
    const uint8_t* sp = s + r * sRow;
    for (int64_t i = 0; i < values; ++i) {
      uint16_t dv, sv;
      std::memcpy(&dv, dp + i * 2, 2);
      std::memcpy(&sv, sp + i * 2, 2);
      const uint16_t out = uint16_t((sv * a + dv * inv + 32767) / 65535);
      std::memcpy(dp + i * 2, &out, 2);
    }
  }
}

// RGBA32 over RGBA32 by the block's alpha scaled by op (0..255): colour is
// mixed by that alpha, the result's alpha is a + dstA x (1 - a).
void AlphaRows(uint8_t* d, int64_t dRow, const uint8_t* s, int64_t sRow, int64_t pixels, int64_t rows,
               uint32_t op) {
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t* dp = d + r * dRow;
    const uint8_t* sp = s + r * sRow;
    for (int64_t i = 0; i < pixels; ++i, dp += 4, sp += 4) {
      const uint32_t a = (sp[3] * op + 127) / 255;
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(dp, sp, 4);
        continue;
      }
      const uint32_t inv = 255 - a;
      for (int c = 0; c < 3; ++c) dp[c] = uint8_t((sp[c] * a + dp[c] * inv + 127) / 255);
      dp[3] = uint8_t(a + (dp[3] * inv + 127) / 255);
    }
  }
}

}  // namespace

int overlay_image(uint8_t* dst, int dw, int dh, int bpp, int dstRowBytes, const uint8_t* src, int sw,
                  int sh, int srcRowBytes, int x, int y, double opacity, int flags) {
  if (!ValidImage(dst, dw, dh, bpp, dstRowBytes) || !ValidImage(src, sw, sh, bpp, srcRowBytes)) return 0;
  if (std::isnan(opacity) || (flags != 0 && flags != 1)) return 0;
  opacity = std::clamp(opacity, 0.0, 1.0);
  const bool eightBit = bpp == 1 || bpp == 3 || bpp == 4;
  const bool sixteenBit = bpp == 2 || bpp == 8;
  if (flags == 1 && bpp != 4) return 0;
  if (flags == 0 && opacity < 1.0 && !eightBit && !sixteenBit) return 0;

  const Clip c = ClipBlock(dw, dh, sw, sh, x, y);
  if (c.empty()) return 1;
  uint8_t* d = dst + c.y0 * dstRowBytes + c.x0 * bpp;
  const uint8_t* s = src + (c.y0 - y) * int64_t(srcRowBytes) + (c.x0 - x) * int64_t(bpp);
  const int64_t pixels = c.x1 - c.x0, rows = c.y1 - c.y0, rowLen = pixels * bpp;

  if (flags == 1) {
    AlphaRows(d, dstRowBytes, s, srcRowBytes, pixels, rows, uint32_t(std::lround(opacity * 255.0)));
  } else if (opacity >= 1.0) {
    CopyRows(d, dstRowBytes, s, srcRowBytes, rowLen, rows);
  } else if (eightBit) {
    MixRows8(d, dstRowBytes, s, srcRowBytes, rowLen, rows, uint32_t(std::lround(opacity * 255.0)));
  } else {
    MixRows16(d, dstRowBytes, s, srcRowBytes, rowLen / 2, rows, uint64_t(std::llround(opacity * 65535.0)));
  }
  return 1;
}

int copy_rect_out(const uint8_t* src, int sw, int sh, int bpp, int srcRowBytes, int x, int y, uint8_t* dst,
                  int dw, int dh, int dstRowBytes) {
  if (!ValidImage(src, sw, sh, bpp, srcRowBytes) || !ValidImage(dst, dw, dh, bpp, dstRowBytes)) return 0;
  const Clip c = ClipBlock(sw, sh, dw, dh, x, y);
  if (c.empty()) return 1;
  const uint8_t* s = src + c.y0 * srcRowBytes + c.x0 * bpp;
  uint8_t* d = dst + (c.y0 - y) * int64_t(dstRowBytes) + (c.x0 - x) * int64_t(bpp);
  CopyRows(d, dstRowBytes, s, srcRowBytes, (c.x1 - c.x0) * bpp, c.y1 - c.y0);
  return 1;
}

}  // namespace tvn::imaging
