// Rotation: every destination pixel maps back to a source position through
// the inverse turn; rows in parallel.
#include "platform/imaging/rotate.h"

#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "platform/imaging/sampling.h"

namespace tvn::imaging {
namespace {
constexpr int64_t kParallelPixels = 1000;
constexpr double kMaxSide = double(1 << 30);
}  // namespace

int get_rotated_pixel_size(double radians, int w, int h, int* rw, int* rh) {
  if (!rw || !rh || w <= 0 || h <= 0 || !std::isfinite(radians)) return 0;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  const double bw = std::ceil(w * c + h * s - 1e-9), bh = std::ceil(w * s + h * c - 1e-9);
  if (bw > kMaxSide || bh > kMaxSide) return 0;
  *rw = std::max(1, int(bw));
  *rh = std::max(1, int(bh));
  return 1;
}

int rotate_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 int reserved1, int reserved2, double radians, int flags) {
  (void)reserved1, (void)reserved2;
  int rw = 0, rh = 0;
  if (!src || !dst || src == dst || bpp < 1 || bpp > 4 || !get_rotated_pixel_size(radians, w, h, &rw, &rh))
    return 0;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(rw) * bpp) return 0;
  const double c = std::cos(radians), s = std::sin(radians);
  const double scx = (w - 1) / 2.0, scy = (h - 1) / 2.0, dcx = (rw - 1) / 2.0, dcy = (rh - 1) / 2.0;
  const bool smooth = flags & 1;
  ParallelFor(0, rh, int64_t(rw) * rh > kParallelPixels, [&](int64_t y) {
    uint8_t* out = dst + y * dstRowBytes;
    const double dy = double(y) - dcy;
    for (int x = 0; x < rw; ++x, out += bpp) {
      // Screen y points down: an anticlockwise turn on screen maps a
      // destination offset (dx, dy) back through the opposite turn.
      const double dx = double(x) - dcx;
      const double sx = scx + dx * c - dy * s, sy = scy + dx * s + dy * c;
      if (!(sx > -0.5 && sy > -0.5 && sx < w - 0.5 && sy < h - 0.5)) continue;
      if (smooth)
        SampleClamped(src, w, h, srcRowBytes, bpp, sx, sy, out);
      else
        SampleNearest(src, w, h, srcRowBytes, bpp, sx, sy, out);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
