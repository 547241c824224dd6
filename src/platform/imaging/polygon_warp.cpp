// Polygon warp: one homography from destination to source positions, solved
// from the corner pairs, and each destination row sampled on its own.
#include "platform/imaging/polygon_warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/parallel.h"
#include "platform/imaging/sampling.h"

namespace tvn::imaging {
namespace {

constexpr int64_t kParallelPixels = 1000;

using Homography = std::array<double, 9>;

// Solves the 8 x 8 system mapping the unit square's corners to q (Heckbert's
// closed form): returns false for a degenerate quadrilateral.
bool SquareToQuad(const Quad& q, Homography& m) {
  // Corners in order around the shape: (0,0) TL, (1,0) TR, (1,1) BR, (0,1) BL.
  const double x0 = q.corner[0].x, y0 = q.corner[0].y, x1 = q.corner[2].x, y1 = q.corner[2].y;
  // Quad stores its corners column by column, so indices 0, 2, 3, 1 walk round the outline; taking
  // them in stored order would cross the shape over itself.
  const double x2 = q.corner[3].x, y2 = q.corner[3].y, x3 = q.corner[1].x, y3 = q.corner[1].y;
  // Both sums are zero for a parallelogram, e.g. x corners 0, 10, 10, 0 give 0 - 10 + 10 - 0. The
  // map is then affine, and g and hh stay 0.
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double g = 0, hh = 0;
  if (sx != 0 || sy != 0) {
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double det = dx1 * dy2 - dx2 * dy1;
    // Zero when the two edges meeting at the bottom-right corner lie on one line, which would make
    // the divisions below impossible.
    if (det == 0) return false;
    g = (sx * dy2 - dx2 * sy) / det;
    hh = (dx1 * sy - sx * dy1) / det;
  }
  // Row-major, applied to (u, v, 1) and divided by the third row. For u = 1, v = 0 this gives (x1
  // + g x1) / (g + 1) = x1, the top-right corner.
  m = {x1 - x0 + g * x1, x3 - x0 + hh * x3, x0, y1 - y0 + g * y1, y3 - y0 + hh * y3, y0, g, hh, 1.0};
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  // Catches collapsed shapes that pass the test above, such as four equal corners, where the sums
  // are zero and no division took place.
  return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Adjugate over determinant. The cofactors c0 to c2 serve twice, for the determinant and as the
// first column of the result.
bool Invert(const Homography& a, Homography& r) {
  const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8], c2 = a[3] * a[7] - a[4] * a[6];
  const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  r = {c0 / det,
       (a[2] * a[7] - a[1] * a[8]) / det,
       (a[1] * a[5] - a[2] * a[4]) / det,
       c1 / det,
       (a[0] * a[8] - a[2] * a[6]) / det,
       (a[2] * a[3] - a[0] * a[5]) / det,
       c2 / det,
       (a[1] * a[6] - a[0] * a[7]) / det,
       (a[0] * a[4] - a[1] * a[3]) / det};
  return true;
}

Homography Multiply(const Homography& a, const Homography& b) {
  // The zero start matters because the loops below accumulate into it. The product applies b
  // first, then a.
  Homography r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

// Inside test by the winding of the outline TL, TR, BR, BL (either
// orientation; points on an edge count as inside).
bool Inside(const Quad& q, double x, double y) {
  const Point* c = q.corner;
  const Point ring[4] = {c[0], c[2], c[3], c[1]};
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % 4];
    // The sign tells on which side of the edge the point lies. It is worked out in double, so
    // far-off integer corners cannot overflow the products.
    const double cross = (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
    positive += cross > 0;
    negative += cross < 0;
  }
  // Inside means no two edges disagree. For a square from 0 to 10, (5, 5) gives 50 at each edge,
  // while (5, -1) gives -10 at the top and 50 at the right.
  return positive == 0 || negative == 0;
}

}  // namespace

int polygon_warp(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dw, int dh, int dstRowBytes,
                 const Quad& from, const Quad& to, int bitsPerPixel, int reserved1, int reserved2, int mode,
                 int reserved3) {
  (void)reserved1, (void)reserved2, (void)reserved3;
  if (bitsPerPixel != 32 && bitsPerPixel != 24) return 0;
  const int bpp = bitsPerPixel / 8;
  if (!src || !dst || src == dst || w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return 0;
  if (int64_t(srcRowBytes) < int64_t(w) * bpp || int64_t(dstRowBytes) < int64_t(dw) * bpp) return 0;
  Homography toSquare, squareToFrom, squareToTo;
  // Both quadrilaterals are described from the unit square, so only the destination's map has to
  // be inverted. This runs before any pixel is written, so a degenerate shape leaves dst
  // untouched.
  if (!SquareToQuad(from, squareToFrom) || !SquareToQuad(to, squareToTo) || !Invert(squareToTo, toSquare)) return 0;
  const Homography map = Multiply(squareToFrom, toSquare);  // dst position -> src position
  // Only rows between the highest and lowest corner are visited, held to the image. A shape wholly
  // above or below dst leaves minY > maxY, which counts as success with nothing drawn.
  int minY = dh, maxY = -1;
  for (const Point& p : to.corner) minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  minY = std::max(minY, 0);
  maxY = std::min(maxY, dh - 1);
  if (minY > maxY) return 1;
  ParallelFor(minY, maxY + 1, int64_t(dw) * (maxY - minY + 1) > kParallelPixels, [&](int64_t y) {
    uint8_t* out = dst + y * dstRowBytes;
    for (int x = 0; x < dw; ++x) {
      if (!Inside(to, x, double(y))) continue;
      // The homogeneous divisor changes from pixel to pixel under perspective; the division by it
      // cannot be moved out of the loop.
      const double zw = map[6] * x + map[7] * y + map[8];
      if (zw == 0) continue;
      const double sx = (map[0] * x + map[1] * y + map[2]) / zw, sy = (map[3] * x + map[4] * y + map[5]) / zw;
      // Accepts positions up to half a pixel beyond the outer pixel centres: with w = 100, 99.4 is
      // sampled and 99.5 is skipped. Written as a negated test so that a NaN position is skipped
      // too.
      if (!(sx > -0.5 && sy > -0.5 && sx < w - 0.5 && sy < h - 0.5)) continue;
      uint8_t* o = out + int64_t(x) * bpp;
      if (mode == 2)
        SampleClamped(src, w, h, srcRowBytes, bpp, sx, sy, o);
      else
        SampleNearest(src, w, h, srcRowBytes, bpp, sx, sy, o);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
