// Relief shading and alpha-edge glows.
#include "platform/imaging/relief_glow.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/parallel.h"
#include "core/vector_rows.h"
#include "platform/imaging/image_args.h"
#include "platform/imaging/gaussian_blur.h"

namespace tvn::imaging {

namespace {

constexpr int64_t kParallelPixels = kFilterParallelPixels;
constexpr double kPi = 3.14159265358979323846;



}  // namespace

int emboss_rgb(const uint8_t* plane, int w, int h, int planeRowBytes, double azimuth, double elevation, int depth,
               const uint8_t* texture, int textureRowBytes, uint8_t* dst, int dstRowBytes) {
  if (!ValidImage(plane, w, h, 1, planeRowBytes) || !ValidImage(texture, w, h, 3, textureRowBytes) ||
      !ValidImage(dst, w, h, 3, dstRowBytes) || !std::isfinite(azimuth) || !std::isfinite(elevation))
    return 0;
  depth = std::clamp(depth, 0, 255);
  // Light vector in picture coordinates (y runs down).
  const double lx = std::cos(azimuth) * std::cos(elevation);
  const double ly = -std::sin(azimuth) * std::cos(elevation);
  const double lz = std::sin(elevation);
  // Each pixel reads the plane and its own texture pixel only, so the
  // texture may be the destination. Rows above and below the picture, and
  // columns beside it, repeat the edge. A row is done in three sweeps that
  // the compiler can vectorise: gradients, shades (four square roots at a
  // time), then the texture.
  const float k = float(depth) / (8.0f * 255.0f);
  const float fx = float(lx), fy = float(ly), fz = float(lz);
  const size_t each = size_t(w) + 4;
  std::unique_ptr<float[]> scratch(new (std::nothrow) float[each * 3 * size_t(par::ThreadCount())]);
  if (!scratch) return 0;
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t yy) {
    const int y = int(yy);
    float* nx = scratch.get() + each * 3 * size_t(par::ThreadIndex());
    float* ny = nx + each;
    float* shade = ny + each;
    const uint8_t* up = plane + int64_t(planeRowBytes) * std::max(y - 1, 0);
    const uint8_t* mid = plane + int64_t(planeRowBytes) * y;
    const uint8_t* down = plane + int64_t(planeRowBytes) * std::min(y + 1, h - 1);
    // Sobel (rising to the right, rising downwards) and the normal of the
    // height field: the slope, steeper with depth, against a unit rise; a
    // Sobel sum of 8 x 255 over a full-height step. The two edge columns
    // repeat their edge; the columns between need no clamping.
    auto normal = [&](int x, int l, int r) {
      const int gx = up[r] + 2 * mid[r] + down[r] - up[l] - 2 * mid[l] - down[l];
      const int gy = down[l] + 2 * down[x] + down[r] - up[l] - 2 * up[x] - up[r];
      nx[x] = -float(gx) * k, ny[x] = -float(gy) * k;
    };
    normal(0, 0, std::min(1, w - 1));
    for (int x = 1; x < w - 1; ++x) normal(x, x - 1, x + 1);
    if (w > 1) normal(w - 1, w - 2, w - 1);
    const __m128 one = _mm_set1_ps(1.0f);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      const __m128 a = _mm_loadu_ps(nx + x), b = _mm_loadu_ps(ny + x);
      const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), one));
      const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(fx)), _mm_mul_ps(b, _mm_set1_ps(fy))),
                                    _mm_set1_ps(fz));
      _mm_storeu_ps(shade + x, _mm_max_ps(_mm_setzero_ps(), _mm_div_ps(dot, len)));
    }
    for (; x < w; ++x)
      shade[x] = std::max(0.0f, (nx[x] * fx + ny[x] * fy + fz) / std::sqrt(nx[x] * nx[x] + ny[x] * ny[x] + 1.0f));
    const uint8_t* tex = texture + int64_t(textureRowBytes) * y;
    uint8_t* out = dst + int64_t(dstRowBytes) * y;
    // shade lies in 0..1, so a product needs no clamp.
    vec::ScaleRGB24Row(tex, shade, out, w);
  });
  return 1;
}

int shade_bevel_edge(uint8_t* pixels, int w, int h, int rowBytes, int width, int bpp, int flags, double highlight,
                     double shadow, double softness, double rounding, int angle) {
  (void)flags;
  if ((bpp != 3 && bpp != 4) || !ValidImage(pixels, w, h, bpp, rowBytes)) return 0;
  if (!std::isfinite(highlight) || !std::isfinite(shadow) || !std::isfinite(softness) || !std::isfinite(rounding))
    return 0;
  if (width <= 0) return 1;
  const double hi = std::clamp(highlight, 0.0, 255.0) / 255.0, lo = std::clamp(shadow, 0.0, 255.0) / 255.0;
  const double soft = std::clamp(softness, 0.0, 255.0) / 255.0, round = std::clamp(rounding, 0.0, 255.0) / 255.0;
  const double a = angle * (kPi / 180.0);
  const double lx = std::cos(a), ly = -std::sin(a);  // towards the light, y down
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t yy) {
    const int y = int(yy);
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += bpp) {
      // Distances to the four borders and their outward directions.
      const int dist[4] = {x, w - 1 - x, y, h - 1 - y};
      static const double kOut[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      const int nearest = int(std::min_element(dist, dist + 4) - dist);
      const int d = dist[nearest];
      if (d >= width) continue;
      double nx = 0.0, ny = 0.0;
      for (int k = 0; k < 4; ++k) {
        if (dist[k] >= width) continue;
        // Mitred: the nearest border alone; rounded: every border in reach,
        // weighted by how near it is.
        const double weight = k == nearest ? 1.0 : round * (1.0 - double(dist[k] - d) / width);
        nx += kOut[k][0] * std::max(0.0, weight), ny += kOut[k][1] * std::max(0.0, weight);
      }
      const double len = std::sqrt(nx * nx + ny * ny);
      if (len <= 0.0) continue;
      // Even slope, or one that flattens towards the inside edge.
      const double slope = (1.0 - soft) + soft * (1.0 - (d + 0.5) / width);
      const double facing = (nx * lx + ny * ly) / len * slope;
      for (int c = 0; c < 3; ++c) {
        const double v = p[c];
        p[c] = ClampByte(facing >= 0 ? v + (255.0 - v) * hi * facing : v + v * lo * facing);
      }
    }
  });
  return 1;
}

namespace {

// The shape's edge spread by a Gaussian: from the alpha plane (outer glow)
// or its complement (inner glow), doubled so that the edge itself is at
// full strength, in 0..1.
std::unique_ptr<float[]> EdgeGlow(const uint8_t* pixels, int w, int h, int rowBytes, int size, bool inside) {
  const int64_t n = int64_t(w) * h;
  std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[size_t(n)]);
  std::unique_ptr<float[]> glow(new (std::nothrow) float[size_t(n)]);
  if (!plane || !glow) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t alpha = pixels[int64_t(rowBytes) * y + int64_t(x) * 4 + 3];
      plane[int64_t(y) * w + x] = inside ? uint8_t(255 - alpha) : alpha;
    }
  if (!gaussian_blur(plane.get(), w, h, 1, w, plane.get(), w, size * 0.5, kBlurChannel0)) return nullptr;
  for (int64_t i = 0; i < n; ++i) glow[i] = std::min(1.0f, plane[i] * (2.0f / 255.0f));
  return glow;
}

bool GlowArguments(uint8_t* pixels, int w, int h, int rowBytes, double& opacity) {
  if (!ValidImage(pixels, w, h, 4, rowBytes) || !std::isfinite(opacity)) return false;
  opacity = std::clamp(opacity, 0.0, 1.0);
  return true;
}

}  // namespace

int inner_glow_rgba(uint8_t* pixels, int w, int h, int rowBytes, int size, double opacity, uint32_t colour, int mode,
                    int flags) {
  (void)mode, (void)flags;
  if (!GlowArguments(pixels, w, h, rowBytes, opacity)) return 0;
  if (size <= 0 || opacity == 0.0) return 1;
  const auto glow = EdgeGlow(pixels, w, h, rowBytes, size, true);
  if (!glow) return 0;
  const double g[3] = {double(colour & 255), double((colour >> 8) & 255), double((colour >> 16) & 255)};
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) continue;
      const double k = glow[y * w + x] * opacity;
      for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] + (g[c] - p[c]) * k);
    }
  });
  return 1;
}

int outer_glow_rgba(uint8_t* pixels, int w, int h, int rowBytes, int size, double opacity, uint32_t colour, int mode,
                    int flags) {
  (void)mode, (void)flags;
  if (!GlowArguments(pixels, w, h, rowBytes, opacity)) return 0;
  if (size <= 0 || opacity == 0.0) return 1;
  const auto glow = EdgeGlow(pixels, w, h, rowBytes, size, false);
  if (!glow) return 0;
  const double g[3] = {double(colour & 255), double((colour >> 8) & 255), double((colour >> 16) & 255)};
  // The pixel laid over the halo: alpha a + ga (1 - a), colour weighted.
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) {
    uint8_t* p = pixels + int64_t(rowBytes) * y;
    for (int x = 0; x < w; ++x, p += 4) {
      const double a = p[3] / 255.0;
      if (a >= 1.0) continue;
      const double ga = glow[y * w + x] * opacity * (1.0 - a);
      const double out = a + ga;
      if (out <= 0.0) continue;
      for (int c = 0; c < 3; ++c) p[c] = ClampByte((p[c] * a + g[c] * ga) / out);
      p[3] = ClampByte(out * 255.0);
    }
  });
  return 1;
}

}  // namespace tvn::imaging
