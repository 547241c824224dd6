// Path blurs: one sampling core, each blur a small description of its path.
#include "platform/imaging/directional_blur.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/imaging/pixel_loop.h"

namespace tvn::imaging {

namespace {

constexpr int kMaxSamples = 96;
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
      double length = 0;
      if (path.kind == kPathLine) length = std::hypot(path.ux, path.uy);
      else if (path.kind == kPathArc) length = radius * path.extent;
      else length = radius * path.extent;
      length *= path.to - path.from;
      const int n = std::clamp(int(std::ceil(length * path.density)) + 1, 1, kMaxSamples);
      double acc[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i) {
        const double t = n == 1 ? (path.from + path.to) / 2 : path.from + (path.to - path.from) * i / (n - 1);
        if (path.kind == kPathLine) {
          sampler.Add(px + t * path.ux, py + t * path.uy, acc);
        } else if (path.kind == kPathArc) {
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
  const double d = std::fabs(distance);
  if (kind == kPathLine) {
    path.ux = -std::cos(angle * kPi / 180.0) * d;
    path.uy = std::sin(angle * kPi / 180.0) * d;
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
  path.ux = std::cos(angle) * std::fabs(length);
  path.uy = -std::sin(angle) * std::fabs(length);
  return BlurPaths(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, path, channelFlags);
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
