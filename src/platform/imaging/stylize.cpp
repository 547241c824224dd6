// Stylize filters: cell-based screens and tiles, random-cell cracks, level
// ridges and a gauze soft focus.
#include "platform/imaging/stylize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/parallel.h"
#include "platform/imaging/image_args.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/isl/noise.h"

namespace tvn::imaging {

namespace {

constexpr int64_t kParallelPixels = kFilterParallelPixels;
constexpr double kPi = 3.14159265358979323846;


// Calls body(x0, y0, x1, y1) for every cell of a grid of `cell` pixels,
// rows of cells split between threads (cells never share a pixel).
template <class Body>
void ForEachCell(int w, int h, int cell, Body&& body) {
  // Rounds up, so a strip narrower than a cell still gets its own: w = 10 with cell 4 gives 3
  // columns, the last from 8 to 10. The bounds passed to body are cut to the picture, so a body
  // must take its cell size from them. cell must be at least 1, which both callers ensure.
  const int rows = (h + cell - 1) / cell, cols = (w + cell - 1) / cell;
  ParallelFor(0, rows, int64_t(w) * h >= kParallelPixels, [&](int64_t r) {
    const int y0 = int(r) * cell, y1 = std::min(h, y0 + cell);
    for (int c = 0; c < cols; ++c) body(c * cell, y0, std::min(w, c * cell + cell), y1);
  });
}

}  // namespace

// Each cell is summed completely before its first pixel is overwritten, which is what lets the
// screen work in place; merging the two loops would feed drawn dots back into the means.
int halftone(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int dot, int mono) {
  if ((bpp != 3 && bpp != 4) || !ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  dot = std::clamp(dot, 1, 256);
  ForEachCell(w, h, dot, [&](int x0, int y0, int x1, int y1) {
    int64_t sum[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = pixels + int64_t(rowBytes) * y + int64_t(x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp)
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    // Counts the pixels really present, so a cell cut by the right or bottom edge still gets a
    // true mean.
    const double n = double(x1 - x0) * (y1 - y0);
    double radius[3];
    const double luma = (0.299 * sum[0] + 0.587 * sum[1] + 0.114 * sum[2]) / n;
    for (int c = 0; c < 3; ++c) {
      // Ink covers the share (1 - mean / 255) of the whole dot x dot cell.
      const double ink = 1.0 - (mono ? luma : sum[c] / n) / 255.0;
      // Solves pi r^2 = ink x dot^2 for r: with dot 8 and half ink, r = 8 x sqrt(0.5 / pi), about
      // 3.19. The max guards the root against a tiny negative ink that rounding may leave on a
      // white cell.
      radius[c] = dot * std::sqrt(std::max(0.0, ink) / kPi);
    }
    // The centre comes from the full cell, not the cut one, so dots at the edges stay on the
    // regular lattice and are simply cropped.
    const double cx = x0 + dot * 0.5, cy = y0 + dot * 0.5;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = pixels + int64_t(rowBytes) * y + int64_t(x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // Pixel centres more than half a pixel inside the radius become 0 and those more than half
        // a pixel outside become 255, with a linear slope between: a centre exactly on the radius
        // gives 127.5.
        for (int c = 0; c < 3; ++c) p[c] = ClampByte(255.0 * std::clamp(d - radius[c] + 0.5, 0.0, 1.0));
      }
    }
  });
  return 1;
}

int mosaic(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int block) {
  if (!ValidImage(pixels, w, h, bpp, rowBytes) || block < 1) return 0;
  // A block as long as the longer side already covers the whole picture in one tile, and the cap
  // keeps a huge value from overflowing the rounding up in ForEachCell.
  block = std::min(block, std::max(w, h));
  ForEachCell(w, h, block, [&](int x0, int y0, int x1, int y1) {
    int64_t sum[4] = {0, 0, 0, 0};
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = pixels + int64_t(rowBytes) * y + int64_t(x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp)
        for (int c = 0; c < bpp; ++c) sum[c] += p[c];
    }
    const int64_t n = int64_t(x1 - x0) * (y1 - y0);
    uint8_t mean[4];
    // Adding n / 2 first rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3. The
    // result cannot pass 255, so it fits the byte.
    for (int c = 0; c < bpp; ++c) mean[c] = uint8_t((sum[c] + n / 2) / n);
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = pixels + int64_t(rowBytes) * y + int64_t(x0) * bpp;
      for (int x = x0; x < x1; ++x, p += bpp) std::memcpy(p, mean, size_t(bpp));
    }
  });
  return 1;
}

// Each pixel works out the feature points around it afresh from the seed, with no shared table, so
// rows can run in any order on any thread.
int crackle_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int strength,
                int size, int lighten, uint32_t seed) {
  if (!ValidImage(src, w, h, 3, srcRowBytes) || !ValidImage(dst, w, h, 3, dstRowBytes)) return 0;
  const double k = std::clamp(strength, 0, 100) * 0.01;
  const double cell = std::clamp(size, 2, 1000);
  // Each pixel reads only itself, so dst may be src.
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t yy) {
    const int y = int(yy);
    const uint8_t* in = src + int64_t(srcRowBytes) * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      // Nearest and second-nearest feature points of the 3 x 3 cells around.
      const double px = (x + 0.5) / cell, py = (y + 0.5) / cell;
      const int64_t cx = int64_t(std::floor(px)), cy = int64_t(std::floor(py));
      // Distances here are in cells, not pixels. f1x, f1y and d1 describe the nearest point; d2
      // ends up as the distance to the nearest border, not to a second point, and can only be
      // found once the nearest point is settled.
      double f1x = 0, f1y = 0, d1 = 1e9, d2 = 1e9;
      double fx[9], fy[9];
      int count = 0;
      for (int64_t j = cy - 1; j <= cy + 1; ++j)
        for (int64_t i = cx - 1; i <= cx + 1; ++i) {
          // Pixels in different cells must agree on where a point lies, or borders would break at
          // cell edges; so the hash takes only the cell's indices and the seed.
          const uint32_t hsh = isl::hash_point(i, j, seed);
          // The low 16 bits place the point across and the high 16 down, each as a fraction below
          // 1 (0x8000 is 0.5), so a point stays within its own cell.
          fx[count] = i + (hsh & 0xFFFF) / 65536.0, fy[count] = j + (hsh >> 16) / 65536.0;
          const double d = std::hypot(px - fx[count], py - fy[count]);
          if (d < d1) d1 = d, f1x = fx[count], f1y = fy[count];
          ++count;
        }
      // Distance to the border with each other cell: along the line between
      // the two feature points, from the pixel to their bisector.
      for (int m = 0; m < count; ++m) {
        const double dx = fx[m] - f1x, dy = fy[m] - f1y, len = std::hypot(dx, dy);
        // Skips the nearest point itself, whose distance from itself is 0 and would divide by zero
        // below.
        if (len <= 0.0) continue;
        const double along = ((px - f1x) * dx + (py - f1y) * dy) / len;
        // With the nearest point at 0, another at 1 and the pixel at 0.3 on the line between them,
        // the bisector is 0.5 - 0.3 = 0.2 away.
        d2 = std::min(d2, len * 0.5 - along);
      }
      const double pixelsAway = d2 * cell;
      // Full strength on the border, fading to nothing one pixel away: half a pixel off gives 0.5
      // x k.
      const double crack = std::clamp(1.0 - pixelsAway, 0.0, 1.0) * k;
      for (int c = 0; c < 3; ++c) {
        const double v = in[x * 3 + c];
        out[x * 3 + c] = ClampByte(lighten ? v + (255.0 - v) * crack : v * (1.0 - crack));
      }
    }
  });
  return 1;
}

int fingerprint(const uint8_t* plane, int w, int h, int planeRowBytes, uint8_t* out, int outRowBytes, double ridges,
                int smoothing, int invert) {
  if (!ValidImage(plane, w, h, 1, planeRowBytes) || !ValidImage(out, w, h, 1, outRowBytes) ||
      !std::isfinite(ridges))
    return 0;
  const double cycles = std::clamp(ridges, 1.0, 255.0);
  const double sigma = 0.5 + std::clamp(smoothing, 0, 50);
  // The blur has its own buffer and plane is not read after it, so the ridges can be written over
  // the input.
  std::unique_ptr<uint8_t[]> smooth(new (std::nothrow) uint8_t[size_t(int64_t(w) * h)]);
  if (!smooth || !gaussian_blur(plane, w, h, 1, planeRowBytes, smooth.get(), w, sigma, kBlurChannel0)) return 0;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    // The wave starts light at level 0. One cycle is dark near the middle level and light again at
    // 255; a fractional 1.5 cycles ends dark at 255.
    const double wave = 0.5 + 0.5 * std::cos(2.0 * kPi * cycles * v / 255.0);
    table[v] = ClampByte(255.0 * (invert ? 1.0 - wave : wave));
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = smooth.get() + int64_t(w) * y;
    uint8_t* o = out + int64_t(outRowBytes) * y;
    for (int x = 0; x < w; ++x) o[x] = table[s[x]];
  }
  return 1;
}

int gauzy_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, double spread,
              double mix, double lift, int mode) {
  if (!ValidImage(src, w, h, 3, srcRowBytes) || !ValidImage(dst, w, h, 3, dstRowBytes) || !std::isfinite(spread) ||
      !std::isfinite(mix) || !std::isfinite(lift))
    return 0;
  spread = std::clamp(spread, 0.01, 1.0), mix = std::clamp(mix, 0.0, 1.0), lift = std::clamp(lift, 0.0, 1.0);
  const int64_t rowLen = int64_t(w) * 3;
  // The blur is finished before a row of dst is written, and after that each output byte needs
  // only the source byte at its own place.
  std::unique_ptr<uint8_t[]> blurred(new (std::nothrow) uint8_t[size_t(rowLen * h)]);
  if (!blurred || !gaussian_blur(src, w, h, 3, srcRowBytes, blurred.get(), int(rowLen), spread * 20.0, kBlurColour))
    return 0;
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    const uint8_t* in = src + int64_t(srcRowBytes) * y;
    const uint8_t* b = blurred.get() + rowLen * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int64_t i = 0; i < rowLen; ++i) {
      const double v = in[i];
      // Lift moves the blurred value part of the way to 255: 100 with lift 0.2 becomes 131.
      double gauze = b[i] + (255.0 - b[i]) * lift;
      // Taking the larger value leaves a pixel brighter than its gauze untouched: v = 150 against
      // 131 stays 150.
      if (mode) gauze = std::max(gauze, v);
      out[i] = ClampByte(v + (gauze - v) * mix);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
