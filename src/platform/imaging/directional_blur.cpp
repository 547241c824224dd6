// Path blurs: one sampling core, each blur a small description of its path.
#include "platform/imaging/directional_blur.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

constexpr int kMaxSamples = 96;
// Paths longer than this (in pixels) are held to it: far beyond any image.
constexpr double kMaxLength = 1e6;
constexpr double kPi = std::numbers::pi;

// The path of one pixel: points p(t) = (x, y) + t * (ux, uy) for a line,
// rotations by t radians about a centre for an arc, or c + (p - c) * (1 - t)
// along a ray; t runs over [from, to].
struct Path {
  int kind;
  double ux = 0, uy = 0;  // line direction times its length
  double cx = 0, cy = 0;  // centre of arcs and rays
  double extent = 0;      // arc angle in radians, or the ray's share
  double from = -0.5, to = 0.5;  // where the path lies about the pixel (t in units of the extent)
  double density = 1.0;   // samples a pixel of path length
};

struct Sampler {
  const uint8_t* src;
  int w, h, bpp, rowBytes;
  void Add(double x, double y, double* acc) const {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    const int xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
    const int ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
    const uint8_t* r0 = src + int64_t(rowBytes) * ya;
    const uint8_t* r1 = src + int64_t(rowBytes) * yb;
    for (int c = 0; c < bpp; ++c) {
      const double top = r0[xa * bpp + c] + (r0[xb * bpp + c] - r0[xa * bpp + c]) * ax;
      const double bottom = r1[xa * bpp + c] + (r1[xb * bpp + c] - r1[xa * bpp + c]) * ax;
      acc[c] += top + (bottom - top) * ay;
    }
  }
};

// Arcs and rays: every pixel has its own path, sampled point by point.
int BlurPaths(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
              const Path& path, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes)) return 0;
  const Sampler sampler{src, w, h, bpp, srcRowBytes};
  ForEachRow(w, h, [&](int y) {
    const uint8_t* in = src + int64_t(srcRowBytes) * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    for (int x = 0; x < w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double radius = std::hypot(px - path.cx, py - path.cy);
      // Arcs and rays grow with the distance from their centre.
      const double length = radius * path.extent * (path.to - path.from);
      const int n = std::clamp(int(std::ceil(length * path.density)) + 1, 1, kMaxSamples);
      double acc[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i) {
        const double t = n == 1 ? (path.from + path.to) / 2 : path.from + (path.to - path.from) * i / (n - 1);
        if (path.kind == kPathArc) {
          const double a = t * path.extent, s = std::sin(a), c = std::cos(a);
          const double dx = px - path.cx, dy = py - path.cy;
          sampler.Add(path.cx + dx * c - dy * s, path.cy + dx * s + dy * c, acc);
        } else {
          const double k = 1.0 - t * path.extent;
          sampler.Add(path.cx + (px - path.cx) * k, path.cy + (py - path.cy) * k, acc);
        }
      }
      for (int c = 0; c < bpp; ++c)
        out[x * bpp + c] = (channelFlags & (1 << c)) ? ClampByte(acc[c] / n) : in[x * bpp + c];
    }
  });
  return 1;
}

// A straight path is the same for every pixel, so its samples and their
// bilinear corners fold into one small kernel of whole-pixel taps; the blur
// is then a sparse convolution, run as a widening multiply-add along each
// row (the same bytes as sampling pixel by pixel, up to the fixed-point
// weights).
struct Tap {
  int dx, dy;
  uint32_t weight;  // in units of 2^-16, all taps summing to 2^16
};

std::vector<Tap> LineTaps(const Path& path) {
  const double length = std::hypot(path.ux, path.uy) * (path.to - path.from);
  const int n = std::clamp(int(std::ceil(length * path.density)) + 1, 1, kMaxSamples);
  std::map<std::pair<int, int>, double> weights;
  for (int i = 0; i < n; ++i) {
    const double t = n == 1 ? (path.from + path.to) / 2 : path.from + (path.to - path.from) * i / (n - 1);
    const double fx = t * path.ux, fy = t * path.uy;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    weights[{x0, y0}] += (1 - ax) * (1 - ay) / n;
    weights[{x0 + 1, y0}] += ax * (1 - ay) / n;
    weights[{x0, y0 + 1}] += (1 - ax) * ay / n;
    weights[{x0 + 1, y0 + 1}] += ax * ay / n;
  }
  std::vector<Tap> taps;
  int64_t total = 0;
  size_t heaviest = 0;
  for (const auto& [at, wt] : weights) {
    const uint32_t q = uint32_t(std::lround(wt * 65536.0));
    if (q == 0) continue;
    if (!taps.empty() && q > taps[heaviest].weight) heaviest = taps.size();
    taps.push_back({at.first, at.second, q});
    total += q;
  }
  if (taps.empty()) return {{0, 0, 65536}};
  taps[heaviest].weight = uint32_t(int64_t(taps[heaviest].weight) + 65536 - total);
  return taps;
}

int LineBlur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
             const Path& path, int channelFlags) {
  if (!ValidImage(src, w, h, bpp, srcRowBytes) || !ValidImage(dst, w, h, bpp, dstRowBytes)) return 0;
  const std::vector<Tap> taps = LineTaps(path);
  int dxMin = 0, dxMax = 0;
  for (const Tap& t : taps) dxMin = std::min(dxMin, t.dx), dxMax = std::max(dxMax, t.dx);
  // Columns whose taps all fall inside the row take the fast loop.
  const int xLo = std::min(w, -dxMin), xHi = std::max(xLo, w - dxMax);
  const int64_t rowLen = int64_t(w) * bpp;
  ParallelForBlocks(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t first, int64_t last) {
    std::vector<uint32_t> acc(static_cast<size_t>(rowLen));
    for (int64_t y = first; y < last; ++y) {
      std::fill(acc.begin(), acc.end(), 0u);
      for (const Tap& t : taps) {
        const uint8_t* row = src + int64_t(srcRowBytes) * std::clamp(int(y) + t.dy, 0, h - 1);
        const uint32_t wt = t.weight;
        const int64_t off = int64_t(t.dx) * bpp;
        uint32_t* a = acc.data();
        for (int64_t i = int64_t(xLo) * bpp, end = int64_t(xHi) * bpp; i < end; ++i) a[i] += wt * row[i + off];
        for (int x = 0; x < w; ++x) {
          if (x == xLo) x = xHi;
          if (x >= w) break;
          const uint8_t* p = row + int64_t(std::clamp(x + t.dx, 0, w - 1)) * bpp;
          for (int c = 0; c < bpp; ++c) a[int64_t(x) * bpp + c] += wt * p[c];
        }
      }
      const uint8_t* in = src + int64_t(srcRowBytes) * y;
      uint8_t* out = dst + int64_t(dstRowBytes) * y;
      for (int64_t i = 0; i < rowLen; ++i)
        out[i] = (channelFlags & (1 << (i % bpp))) ? uint8_t((acc[size_t(i)] + 32768) >> 16) : in[i];
    }
  });
  return 1;
}

bool Finite(double a, double b = 0) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

int blur_along_paths(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int bpp,
                     double angle, double distance, int trail, int kind) {
  if (!Finite(angle, distance) || kind < kPathLine || kind > kPathRay) return 0;
  Path path{kind};
  const double behind = std::clamp(trail, 0, 100) / 200.0;
  // The ray only ever reaches toward the centre, so it starts at the pixel.
  path.from = kind == kPathRay ? 0.0 : -0.5 + behind;
  path.to = kind == kPathRay ? 1.0 : 0.5 + behind;
  path.cx = w / 2.0;
  path.cy = h / 2.0;
  const double d = std::min(std::fabs(distance), kMaxLength);
  if (kind == kPathLine) {
    path.ux = -std::cos(angle * kPi / 180.0) * d;
    path.uy = std::sin(angle * kPi / 180.0) * d;
    return LineBlur(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, 0xF);
  } else if (kind == kPathArc) {
    path.extent = d * kPi / 180.0;
  } else {
    path.extent = std::min(d, 100.0) / 100.0;
  }
  return BlurPaths(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, 0xF);
}

int motion_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                double angle, double length, int channelFlags) {
  if (!Finite(angle, length)) return 0;
  Path path{kPathLine};
  const double len = std::min(std::fabs(length), kMaxLength);
  path.ux = std::cos(angle) * len;
  path.uy = -std::sin(angle) * len;
  return LineBlur(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, channelFlags);
}

int radial_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                double turns, double quality, const int* centre, int channelFlags) {
  if (!centre || !Finite(turns, quality)) return 0;
  Path path{kPathArc};
  path.cx = centre[0] + 0.5;
  path.cy = centre[1] + 0.5;
  path.extent = std::min(std::fabs(turns), 1.0) * 2 * kPi;
  path.density = 0.25 + 0.75 * std::clamp(quality, 0.0, 1.0);
  return BlurPaths(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, channelFlags);
}

int zoom_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
              double amount, const int* centre, int channelFlags) {
  if (!centre || !Finite(amount)) return 0;
  Path path{kPathRay};
  path.cx = centre[0] + 0.5;
  path.cy = centre[1] + 0.5;
  path.extent = std::clamp(amount, 0.0, 1.0);
  path.from = 0.0;
  path.to = 1.0;
  return BlurPaths(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, channelFlags);
}

}  // namespace tvn::imaging
