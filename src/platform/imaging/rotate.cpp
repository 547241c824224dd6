// Rotation by inverse mapping: every canvas pixel centre is turned back into
// the source and sampled there.
#include "platform/imaging/rotate.h"

#include <cmath>

#include "core/parallel.h"

namespace tvn::imaging {
namespace {

int CeilForgiving(double v) { return int(std::ceil(v - 1e-6)); }

}  // namespace

int rotated_pixel_size(double radians, int w, int h, int* rw, int* rh) {
  if (!rw || !rh) return 0;
  *rw = *rh = 0;
  if (w <= 0 || h <= 0 || !std::isfinite(radians)) return 0;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  const double fw = w * c + h * s, fh = w * s + h * c;
  if (fw > 1e9 || fh > 1e9) return 0;
  *rw = CeilForgiving(fw) < 1 ? 1 : CeilForgiving(fw);
  *rh = CeilForgiving(fh) < 1 ? 1 : CeilForgiving(fh);
  return 1;
}

int rotate_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 int background, int reserved, double radians, int flags) {
  int rw = 0, rh = 0;
  if (!src || !dst || bpp < 1 || bpp > 4 || int64_t(srcRowBytes) < int64_t(w) * bpp) return 0;
  if (!rotated_pixel_size(radians, w, h, &rw, &rh) || int64_t(dstRowBytes) < int64_t(rw) * bpp) return 0;
  const bool premul = (flags & kRotatePremultiplied) && bpp == 4;
  const bool smooth = (flags & kRotateSmooth) || premul;
  const double c = std::cos(radians), s = std::sin(radians);
  const double scx = w * 0.5, scy = h * 0.5, dcx = rw * 0.5, dcy = rh * 0.5;
  auto at = [&](int x, int y) { return src + int64_t(y) * srcRowBytes + int64_t(x) * bpp; };
  ParallelFor(0, rh, int64_t(rw) * rh > 1000, [&](int64_t yy) {
    const int y = int(yy);
    uint8_t* out = dst + int64_t(y) * dstRowBytes;
    // Anticlockwise on a screen whose y grows downward: canvas pixel centre
    // (x, y) reads the source at (c dx - s dy, s dx + c dy) from its centre.
    const double dy = y + 0.5 - dcy;
    const double rowX = -s * dy + scx, rowY = c * dy + scy;
    for (int x = 0; x < rw; ++x, out += bpp) {
      const double dx = x + 0.5 - dcx;
      const double sx = c * dx + rowX, sy = s * dx + rowY;
      if (!smooth) {
        const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
        if (ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
        for (int k = 0; k < bpp; ++k) out[k] = at(ix, iy)[k];
        continue;
      }
      const double fx = sx - 0.5, fy = sy - 0.5;
      const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
      if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h) continue;
      const double ax = fx - x0, ay = fy - y0;
      if (!premul && x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        // Inside the picture all four neighbours count and the weights sum
        // to 1: no edge handling, no division.
        const uint8_t* p0 = at(x0, y0);
        const uint8_t* p1 = p0 + srcRowBytes;
        const double w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
        for (int k = 0; k < bpp; ++k)
          out[k] = uint8_t(w00 * p0[k] + w10 * p0[k + bpp] + w01 * p1[k] + w11 * p1[k + bpp] + 0.5);
        continue;
      }
      double acc[4] = {0, 0, 0, 0}, weight = 0, alphaWeight = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const int px = x0 + i, py = y0 + j;
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          const double wt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
          const uint8_t* p = at(px, py);
          weight += wt;
          if (premul) {
            const double wa = wt * p[3];
            for (int k = 0; k < 3; ++k) acc[k] += wa * p[k];
            acc[3] += wa;
            alphaWeight += wa;
          } else {
            for (int k = 0; k < bpp; ++k) acc[k] += wt * p[k];
          }
        }
      // Pixels beyond the edge count as transparent, so the border fades.
      if (weight <= 0) continue;
      if (premul) {
        out[3] = uint8_t(std::lround(acc[3]));
        for (int k = 0; k < 3; ++k) out[k] = alphaWeight > 0 ? uint8_t(std::lround(acc[k] / alphaWeight)) : 0;
      } else {
        for (int k = 0; k < bpp; ++k) out[k] = uint8_t(std::lround(acc[k] / weight));
        if (bpp == 4) out[3] = uint8_t(std::lround(acc[3]));
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
