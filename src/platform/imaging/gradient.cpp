// Linear and radial gradient fills and the translucent rectangle: every
// pixel computed on its own, rows in parallel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "platform/imaging/drawing.h"

namespace tvn::imaging {
namespace {

// The fills compare with a strict greater-than, so an area of exactly 1000 pixels still passes
// false to ParallelFor.
constexpr int64_t kParallelPixels = 1000;

bool ImageOk(const uint8_t* img, int w, int h, int bpp, int rowBytes) {
  return img && w > 0 && h > 0 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// The stop colours at a position, byte by byte.
void ColourAt(double percent, const uint32_t* colours, const double* positions, int count, int bpp, uint8_t* out) {
  auto put = [&](uint32_t c) {
    for (int k = 0; k < bpp; ++k) out[k] = uint8_t(c >> (8 * k));
  };
  // Beyond the end stops the end colours hold. These two returns also leave at least two stops for
  // the code below, which reads stop i + 1.
  if (count == 1 || percent <= positions[0]) return put(colours[0]);
  if (percent >= positions[count - 1]) return put(colours[count - 1]);
  // Stops at the first segment whose upper position is not below percent. This relies on ascending
  // positions, which nothing here checks.
  int i = 0;
  while (i + 2 < count && percent > positions[i + 1]) ++i;
  const double span = positions[i + 1] - positions[i];
  // With ascending positions the span is positive here; the 1.0 keeps out-of-order stops from
  // dividing by zero or a negative span.
  const double f = span > 0 ? (percent - positions[i]) / span : 1.0;
  for (int k = 0; k < bpp; ++k) {
    const double a = double((colours[i] >> (8 * k)) & 0xFF), b = double((colours[i + 1] >> (8 * k)) & 0xFF);
    // Each byte is interpolated separately, the fourth included: from 200 to 100 at f = 0.25 gives
    // 175.
    out[k] = uint8_t(std::clamp(std::lround(a + (b - a) * f), 0L, 255L));
  }
}

// Shared by both gradients: position(x, y) maps a pixel to a percentage on the scale of the stop
// positions. It may run on several threads at once, so it must not change shared state.
template <class Position>
int Fill(uint8_t* img, int w, int h, int bpp, int rowBytes, const uint32_t* colours, const double* positions,
         int count, Position&& position) {
  if (!ImageOk(img, w, h, bpp, rowBytes) || (bpp != 3 && bpp != 4) || !colours || !positions || count < 1) return 0;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    uint8_t* p = img + y * rowBytes;
    for (int x = 0; x < w; ++x, p += bpp) ColourAt(position(x, double(y)), colours, positions, count, bpp, p);
  });
  return 1;
}

}  // namespace

int fill_transparent_rect(uint8_t* img, int w, int h, int bpp, int rowBytes, const Rect& r, uint32_t colour,
                          double opacity, int flags) {
  (void)flags;
  // NaN is refused here because clamp would pass it on to lround, which has no defined result for
  // it.
  if (!ImageOk(img, w, h, bpp, rowBytes) || bpp < 1 || bpp > 4 || std::isnan(opacity)) return 0;
  opacity = std::clamp(opacity, 0.0, 1.0);
  // The right and bottom edges are inclusive: left 2 and right 4 cover three columns.
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, w - 1);
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, h - 1);
  if (x0 > x1 || y0 > y1) return 1;
  // Opacity becomes a weight in 256ths, so 0.5 gives 128 and 1.0 gives 256.
  const int k = int(std::lround(opacity * 256.0));
  ParallelFor(y0, y1 + 1, int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kParallelPixels, [&](int64_t y) {
    uint8_t* p = img + y * rowBytes + int64_t(x0) * bpp;
    for (int x = x0; x <= x1; ++x)
      for (int c = 0; c < bpp; ++c, ++p) {
        // Adding 128 before the shift rounds to nearest: 100 blended towards 200 with k = 64 is
        // 32128 >> 8 = 125.
        const int v = int((colour >> (8 * c)) & 0xFF);
        *p = uint8_t(k == 256 ? v : (*p * (256 - k) + v * k + 128) >> 8);
      }
  });
  return 1;
}

int gradient_fill_linear(uint8_t* img, int w, int h, int bpp, int rowBytes, double x1, double y1, double x2,
                         double y2, const uint32_t* colours, const double* positions, int count, int, int, int) {
  const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
  if (!std::isfinite(len2) || !std::isfinite(x1) || !std::isfinite(y1) || !(len2 > 0)) return 0;
  // Projects the pixel onto the line from start to end: from (0, 0) to (10, 0), x = 5 gives 50 in
  // every row.
  return Fill(img, w, h, bpp, rowBytes, colours, positions, count,
              [&](int x, double y) { return ((x - x1) * dx + (y - y1) * dy) / len2 * 100.0; });
}

int gradient_fill_radial(uint8_t* img, int w, int h, int bpp, int rowBytes, double radius, double cx, double cy,
                         const uint32_t* colours, const double* positions, int count, int, int, int) {
  if (!std::isfinite(radius) || !std::isfinite(cx) || !std::isfinite(cy) || !(radius > 0)) return 0;
  // Distance from the centre as a percentage of the radius: 25 pixels out with radius 50 gives 50.
  return Fill(img, w, h, bpp, rowBytes, colours, positions, count,
              [&](int x, double y) { return std::hypot(x - cx, y - cy) / radius * 100.0; });
}

}  // namespace tvn::imaging
