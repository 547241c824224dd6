// Push warp: one displacement with a smooth fall-off around the target,
// sampled bilinearly; rows in parallel.
#include "platform/imaging/push.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "platform/imaging/sampling.h"

namespace tvn::imaging {
namespace {
constexpr int64_t kParallelPixels = 1000;
}

int push_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
               int radius, const Point& to, const Point& from, int flags) {
  (void)flags;
  if (!src || !dst || src == dst || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return 0;
  if (dstRowBytes == 0) dstRowBytes = srcRowBytes;
  const int64_t line = int64_t(w) * bpp;
  if (int64_t(srcRowBytes) < line || int64_t(dstRowBytes) < line) return 0;
  const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  const double length = std::hypot(dx, dy);
  const double r = radius > 0 ? double(radius) : std::max(2.0 * length, 4.0);
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    const uint8_t* srow = src + y * srcRowBytes;
    uint8_t* out = dst + y * dstRowBytes;
    std::memcpy(out, srow, std::size_t(line));
    const double qy = double(y) - to.y;
    if (length == 0.0 || std::fabs(qy) >= r) return;
    const double half = std::sqrt(r * r - qy * qy);
    // The span's ends are held to the row before they become integers: a
    // point far off the image must not overflow the conversion.
    const int xa = int(std::clamp(std::ceil(to.x - half), 0.0, double(w)));
    const int xb = int(std::clamp(std::floor(to.x + half), -1.0, double(w - 1)));
    for (int x = xa; x <= xb; ++x) {
      const double qx = double(x) - to.x;
      const double t2 = (qx * qx + qy * qy) / (r * r);
      if (t2 >= 1.0) continue;
      const double f = (1.0 - t2) * (1.0 - t2);
      SampleClamped(src, w, h, srcRowBytes, bpp, x - dx * f, y - dy * f, out + int64_t(x) * bpp);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
