// Sampling shared by the warps. Bilinear: the four neighbours of a source
// position mixed by its fractions, rounded and held to 0..255.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvn::imaging {

// a b on the upper row, c d on the lower; fx, fy the position's fractions.
inline void MixBilinear(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, double fx, double fy,
                        int bytesPerPixel, uint8_t* out) {
  for (int k = 0; k < bytesPerPixel; ++k) {
    const double top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (d[k] - c[k]) * fx;
    out[k] = uint8_t(std::clamp(int(std::lround(top + (bottom - top) * fy)), 0, 255));
  }
}

// The w x h image sampled at (x, y), positions held to the image (edges
// repeated).
inline void SampleClamped(const uint8_t* src, int w, int h, int rowBytes, int bytesPerPixel, double x, double y,
                          uint8_t* out) {
  const double cx = std::clamp(x, 0.0, double(w - 1)), cy = std::clamp(y, 0.0, double(h - 1));
  const int x0 = int(cx), y0 = int(cy), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const uint8_t* r0 = src + int64_t(y0) * rowBytes;
  const uint8_t* r1 = src + int64_t(y1) * rowBytes;
  MixBilinear(r0 + int64_t(x0) * bytesPerPixel, r0 + int64_t(x1) * bytesPerPixel, r1 + int64_t(x0) * bytesPerPixel,
              r1 + int64_t(x1) * bytesPerPixel, cx - x0, cy - y0, bytesPerPixel, out);
}

// The pixel nearest (x, y), positions held to the image.
inline void SampleNearest(const uint8_t* src, int w, int h, int rowBytes, int bytesPerPixel, double x, double y,
                          uint8_t* out) {
  const int nx = std::clamp(int(std::lround(x)), 0, w - 1), ny = std::clamp(int(std::lround(y)), 0, h - 1);
  std::memcpy(out, src + int64_t(ny) * rowBytes + int64_t(nx) * bytesPerPixel, std::size_t(bytesPerPixel));
}

}  // namespace tvn::imaging
