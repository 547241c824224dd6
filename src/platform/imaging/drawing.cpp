// Solid rectangles and anti-aliased filled ellipses.
#include "core/parallel.h"
#include "platform/imaging/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tvn::imaging {
namespace {

// Paints solid colour straight into the caller's 8-bit image. Both public functions check the
// image, clip the shape to it, unpack the colour into channel bytes and then split the work by
// rows, so no two threads write the same row. The rectangle overwrites its pixels, while the
// ellipse works out how much of each pixel it covers and blends by that share.
constexpr int64_t kParallelPixels = 1000;
// Sample heights per pixel row for the ellipse's coverage.
constexpr int kSubRows = 16;

bool ImageOk(const uint8_t* img, int w, int h, int bpp, int rowBytes) {
  // The row length is computed in 64 bits because w * bpp can overflow an int. The limit of 4
  // keeps channel loops inside the four-byte colour arrays.
  return img && w > 0 && h > 0 && bpp >= 1 && bpp <= 4 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

void Unpack(uint32_t colour, int bpp, uint8_t out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = c < bpp ? uint8_t(colour >> (8 * c)) : 0;
}

}  // namespace

int fill_solid_rect(uint8_t* img, int w, int h, int bpp, int rowBytes, const Rect& r, uint32_t colour,
                    int flags) {
  (void)flags;
  if (!ImageOk(img, w, h, bpp, rowBytes)) return 0;
  // Both ends are inclusive, hence w - 1: with w = 10, left = -3 and right = 20 become columns
  // 0..9.
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, w - 1);
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, h - 1);
  if (x0 > x1 || y0 > y1) return 1;
  uint8_t c[4];
  Unpack(colour, bpp, c);
  ParallelFor(y0, int64_t(y1) + 1, int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kParallelPixels, [&](int y) {
    uint8_t* p = img + int64_t(rowBytes) * y + int64_t(x0) * bpp;
    if (bpp == 1) {
      std::memset(p, c[0], std::size_t(x1 - x0 + 1));
      return;
    }
    for (int x = x0; x <= x1; ++x, p += bpp) std::memcpy(p, c, std::size_t(bpp));
  });
  return 1;
}

int draw_ellipse(uint8_t* img, int w, int h, int bpp, int rowBytes, uint32_t colour, Point centre, double rx,
                 double ry, int filled, double opacity, int reserved1, int reserved2, int reserved3) {
  (void)reserved1, (void)reserved2, (void)reserved3;
  if (!ImageOk(img, w, h, bpp, rowBytes) || !filled) return 0;
  if (std::isnan(rx) || std::isnan(ry) || std::isnan(opacity)) return 0;
  if (!(rx > 0.0) || !(ry > 0.0)) return 1;
  opacity = std::clamp(opacity, 0.0, 1.0);
  const double cx = centre.x, cy = centre.y;
  // Rows and columns the ellipse can reach (pixel y spans y - 0.5 .. y + 0.5).
  const int y0 = int(std::max(0.0, std::ceil(cy - ry - 0.5)));
  // Clamping happens in double before the cast, so a huge or infinite semi-axis cannot overflow
  // the int.
  const int y1 = int(std::min(double(h - 1), std::floor(cy + ry + 0.5)));
  const int x0 = int(std::max(0.0, std::floor(cx - rx - 0.5)));
  const int x1 = int(std::min(double(w - 1), std::ceil(cx + rx + 0.5)));
  if (y0 > y1 || x0 > x1) return 1;
  const int span = x1 - x0 + 1;
  uint8_t c[4];
  Unpack(colour, bpp, c);

  ParallelForBlocks(y0, int64_t(y1) + 1, int64_t(span) * (y1 - y0 + 1) > kParallelPixels, [&](int64_t first, int64_t last) {
    // Coverage of the row's pixels, in sub-row units: partial ends, plus a
    // difference array for the pixels a sub-row covers whole.
    std::vector<double> part(std::size_t(span) + 1), whole(std::size_t(span) + 1);
    for (int y = int(first); y < int(last); ++y) {
      // The buffers serve every row of the block, so the previous row's sums must be cleared
      // first.
      std::fill(part.begin(), part.end(), 0.0);
      std::fill(whole.begin(), whole.end(), 0.0);
      bool any = false;
      for (int s = 0; s < kSubRows; ++s) {
        const double dy = (y - 0.5 + (s + 0.5) / kSubRows - cy) / ry;
        if (dy <= -1.0 || dy >= 1.0) continue;
        // Half the chord at this height, from the ellipse equation; the check above keeps the
        // root's argument positive.
        const double half = rx * std::sqrt(1.0 - dy * dy);
        // The covered run, with pixel x spanning x .. x + 1, relative to x0.
        const double u0 = std::max(cx - half + 0.5 - x0, 0.0);
        const double u1 = std::min(cx + half + 0.5 - x0, double(span));
        if (!(u1 > u0)) continue;
        any = true;
        const int i0 = int(u0), i1 = int(u1);
        if (i0 == i1) {
          part[std::size_t(i0)] += u1 - u0;
          continue;
        }
        // For u0 = 1.25 and u1 = 4.5, pixel 1 gets 0.75, pixels 2 and 3 count whole (+1 at 2, -1
        // at 4) and pixel 4 gets 0.5, 3.25 in total.
        part[std::size_t(i0)] += (i0 + 1) - u0;
        whole[std::size_t(i0) + 1] += 1.0;
        whole[std::size_t(i1)] -= 1.0;
        // A run clipped at the right edge has i1 == span, with no pixel left to cover; the
        // decrement above then lands in the spare last element.
        if (i1 < span) part[std::size_t(i1)] += u1 - i1;
      }
      if (!any) continue;
      uint8_t* row = img + int64_t(rowBytes) * y;
      double run = 0.0;
      for (int i = 0; i < span; ++i) {
        // The running sum turns the +1 and -1 marks back into the number of sub-rows covering this
        // pixel whole.
        run += whole[std::size_t(i)];
        const double cover = (run + part[std::size_t(i)]) / kSubRows * opacity;
        const int k = std::clamp(int(std::lround(cover * 256.0)), 0, 256);
        if (!k) continue;
        uint8_t* p = row + int64_t(x0 + i) * bpp;
        for (int ch = 0; ch < bpp; ++ch) p[ch] = uint8_t((p[ch] * (256 - k) + c[ch] * k + 128) >> 8);
      }
    }
  });
  return 1;
}

}  // namespace tvn::imaging
