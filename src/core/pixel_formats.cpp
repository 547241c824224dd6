// Alpha preparation around filters, alpha scaling by mask and texture, and
// the small RGB / RGBA / alpha repackers the host uses.
//
// Filters (blurs, smoothing, geometry) run on premultiplied colour so that
// transparent pixels do not bleed their colour into opaque ones; the pre
// and post filters wrap them. The factors are formed exactly as written
// (a * (1/255), then its reciprocal) in double precision: changing that
// order moves the truncation of individual pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/guard.h"
#include "core/pixel_formats.h"
#include "core/state.h"

namespace tvn {
namespace {

constexpr double kInv255 = 1.0 / 255.0;
constexpr double kInv65535 = 1.0 / 65535.0;

// width * height in 64 bits, or 0 when the buffer is empty or the sizes are bad.
int64_t BufferPixels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return int64_t(width) * height;
}

// Un-premultiplies one 8-bit colour value: v / (a / 255), clamped to 255.
inline uint8_t Unpremultiply8(uint8_t v, double inverse) {
  const double r = std::trunc(double(v) * inverse);
  return r >= 255.0 ? uint8_t(255) : uint8_t(r);
}

inline uint16_t Unpremultiply16(uint16_t v, double inverse) {
  const double r = std::trunc(double(v) * inverse);
  return r >= 65535.0 ? uint16_t(65535) : uint16_t(r);
}

// The reciprocal of alpha as a fraction of the full 8-bit scale.
inline double InverseAlpha8(uint32_t a) { return 1.0 / (double(a) * kInv255); }

void ScaleAlphaByWordCoverage(uint8_t* px, int64_t pageIndex) {
  const uint32_t c = WordCoverage(pageIndex);
  px[3] = uint8_t(std::trunc(double(c) * kInv65535 * double(px[3])));
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_AdjustRGBA32PreFilter(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32PreFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    // Pixels are independent, so the team gives the same bytes as one thread.
#pragma omp parallel for schedule(static) if (n > 1000)
    for (int64_t i = 0; i < n; ++i) {
      uint8_t* p = buf + i * 4;
      const uint32_t a = p[3];
      if (a == 0 || a == 255) continue;
      const double f = double(a) * kInv255;
      // The +1 lifts white under partial alpha onto a whole step (255 at
      // alpha 128 becomes 128, not 127).
      for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::trunc(double(p[k] + 1) * f));
    }
  });
}

TVN_API void TVN_AdjustRGBA32PostFilter(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32PostFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    const int64_t rowBytes = int64_t(width) * 4;
#pragma omp parallel for schedule(static) if (n > 1000)
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = buf + y * rowBytes;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const uint32_t a = p[3];
        if (a == 0 || a == 255) continue;
        const double inv = InverseAlpha8(a);
        for (int k = 0; k < 3; ++k) p[k] = Unpremultiply8(p[k], inv);
        // Filters leave alpha 254 where 255 was meant (the premultiplied
        // round trip loses the top step); snap it back to opaque.
        if (a == 254) p[3] = 255;
      }
    }
  });
}

TVN_API void TVN_AdjustRGBA64PreFilter(uint16_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA64PreFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    const int64_t rowValues = int64_t(width) * 4;
#pragma omp parallel for schedule(static) if (n > 1000)
    for (int32_t y = 0; y < height; ++y) {
      uint16_t* p = buf + y * rowValues;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const uint32_t a = p[3];
        if (a == 0) continue;
        const double f = double(a) * kInv65535;
        for (int k = 0; k < 3; ++k) p[k] = uint16_t(std::trunc(double(p[k]) * f));
      }
    }
  });
}

TVN_API void TVN_AdjustRGBA64PostFilter(uint16_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA64PostFilter", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!buf || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      uint16_t* p = buf + i * 4;
      const uint32_t a = p[3];
      if (a == 0) continue;
      const double inv = 1.0 / (double(a) * kInv65535);
      for (int k = 0; k < 3; ++k) p[k] = Unpremultiply16(p[k], inv);
    }
  });
}

TVN_API void TVN_AdjustRGBA32ForAlphaComp(int32_t flag, uint8_t* buf) {
  Guard("AdjustRGBA32ForAlphaComp", [&] {
    if (!flag || !buf) return;
    const int64_t n = PagePixels();
    for (int64_t i = 0; i < n; ++i) {
      uint8_t* p = buf + i * 4;
      const uint32_t a = p[3];
      if (a == 0) continue;
      const double inv = InverseAlpha8(a);
      for (int k = 0; k < 3; ++k) p[k] = Unpremultiply8(p[k], inv);
    }
  });
}

TVN_API void TVN_AdjustRGBA32ByMaskAndTexture(uint8_t* buf, int32_t width, int32_t height) {
  Guard("AdjustRGBA32ByMaskAndTexture", [&] {
    if (!buf || !BufferPixels(width, height) || !CoverageApplies()) return;
    // Buffer pixel (col, row) is page pixel (col, row); pixels of a buffer
    // wider or taller than the page have no page pixel and stay as they are.
    const int32_t cols = std::min(width, PageWidth), rows = std::min(height, PageHeight);
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* p = buf + int64_t(y) * width * 4;
      for (int32_t x = 0; x < cols; ++x) ScaleAlphaByWordCoverage(p + int64_t(x) * 4, PageIndex(x, y));
    }
  });
}

TVN_API void TVN_AdjustRGBA32RectByMaskAndTexture(uint8_t* buf, int32_t x, int32_t y, int32_t width,
                                                  int32_t height) {
  Guard("AdjustRGBA32RectByMaskAndTexture", [&] {
    if (!buf || !BufferPixels(width, height) || !CoverageApplies()) return;
    const int64_t px0 = std::max<int64_t>(x, 0), py0 = std::max<int64_t>(y, 0);
    const int64_t px1 = std::min<int64_t>(int64_t(x) + width, PageWidth);
    const int64_t py1 = std::min<int64_t>(int64_t(y) + height, PageHeight);
    for (int64_t py = py0; py < py1; ++py) {
      uint8_t* row = buf + (py - y) * width * 4;
      for (int64_t px = px0; px < px1; ++px)
        ScaleAlphaByWordCoverage(row + (px - x) * 4, py * PageWidth + px);
    }
  });
}

TVN_API void TVN_RGBToRGBA(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBToRGBA", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      dst[i * 4 + 0] = src[i * 3 + 0];
      dst[i * 4 + 1] = src[i * 3 + 1];
      dst[i * 4 + 2] = src[i * 3 + 2];
    }
  });
}

TVN_API void TVN_RGBAToRGB(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBAToRGB", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      dst[i * 3 + 0] = src[i * 4 + 0];
      dst[i * 3 + 1] = src[i * 4 + 1];
      dst[i * 3 + 2] = src[i * 4 + 2];
    }
  });
}

TVN_API void TVN_RGBAlphaToRGB(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBAlphaToRGB", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t a = src[i * 4 + 3];
      dst[i * 3 + 0] = a;
      dst[i * 3 + 1] = a;
      dst[i * 3 + 2] = a;
    }
  });
}

TVN_API void TVN_RGBToRGBAlpha(uint8_t* dst, int32_t width, int32_t height, const uint8_t* src) {
  Guard("RGBToRGBAlpha", [&] {
    const int64_t n = BufferPixels(width, height);
    if (!dst || !src || !n) return;
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t sum = uint32_t(src[i * 3]) + src[i * 3 + 1] + src[i * 3 + 2];
      dst[i * 4 + 3] = uint8_t(sum / 3);
    }
  });
}

}  // extern "C"
