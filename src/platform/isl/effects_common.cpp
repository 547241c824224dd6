// The effect registry over the family tables, and the sampling tools the
// effects share.
#include <algorithm>
#include <cstring>

#include "core/parallel.h"
#include "platform/isl/effects.h"

namespace tvn::isl {

const EffectEntry* find_effect(int number) {
  using Family = const EffectEntry* (*)(int*);
  static const Family kFamilies[] = {geometry_effects, generator_effects, filter_effects};
  for (Family family : kFamilies) {
    int n = 0;
    const EffectEntry* table = family(&n);
    for (int i = 0; i < n; ++i)
      if (table[i].number == number) return &table[i];
  }
  return nullptr;
}

int effect_exists(int number) { return find_effect(number) != nullptr; }

namespace {

// floor(v) for |v| <= 1e12, without the library call: the truncation is
// exact there, and one step down when it rounded up.
inline double whole_below(double v) {
  const double t = double(int64_t(v));
  return t > v ? t - 1.0 : t;
}

}  // namespace

BilinearTaps::BilinearTaps(int w, int h, double sx, double sy, Edge e) {
  // Inside the picture, away from its last row and column: the four pixels
  // around the position, whatever the edge rule. Taps of weight 0 are kept
  // here; each adds an exact 0 to its sum.
  if (sx >= 0.0 && sy >= 0.0 && sx < w - 1 && sy < h - 1) {
    const int x0 = int(sx), y0 = int(sy);
    const double ax = sx - x0, ay = sy - y0;
    const size_t at = pixel_offset(x0, y0, w), down = size_t(w) * 4;
    offset[0] = at, offset[1] = at + 4, offset[2] = at + down, offset[3] = at + down + 4;
    weight[0] = (1.0 - ax) * (1.0 - ay);
    weight[1] = ax * (1.0 - ay);
    weight[2] = (1.0 - ax) * ay;
    weight[3] = ax * ay;
    count = 4;
    return;
  }
  if (!std::isfinite(sx) || !std::isfinite(sy)) return;
  // Far positions only matter through the edge rule; keep the integer parts
  // well inside 64 bits.
  sx = std::clamp(sx, -1.0e12, 1.0e12);
  sy = std::clamp(sy, -1.0e12, 1.0e12);
  const double fx = whole_below(sx), fy = whole_below(sy);
  const int64_t x0 = int64_t(fx), y0 = int64_t(fy);
  if (e == Edge::kTransparent && (x0 < -1 || x0 >= w || y0 < -1 || y0 >= h)) return;
  const double ax = sx - fx, ay = sy - fy;
  const int64_t xs[2] = {fold_coord(x0, w, e), fold_coord(x0 + 1, w, e)};
  const int64_t ys[2] = {fold_coord(y0, h, e), fold_coord(y0 + 1, h, e)};
  const double wx[2] = {1.0 - ax, ax}, wy[2] = {1.0 - ay, ay};
  // A tap of weight 0 (or outside a transparent edge) adds nothing to a sum
  // of non-negative terms, so it is left out.
  for (int j = 0; j < 2; ++j) {
    if (ys[j] < 0 || wy[j] == 0.0) continue;
    for (int i = 0; i < 2; ++i) {
      if (xs[i] < 0 || wx[i] == 0.0) continue;
      offset[count] = pixel_offset(int(xs[i]), int(ys[j]), w);
      weight[count] = wx[i] * wy[j];
      ++count;
    }
  }
}

void copy_pixels(const uint8_t* src, uint8_t* dst, int w, int h) {
  const size_t row = size_t(w) * 4;
  ParallelForBlocks(0, h, parallel_worth(w, h), [&](int64_t first, int64_t last) {
    std::memcpy(dst + row * size_t(first), src + row * size_t(first), row * size_t(last - first));
  });
}

void copy_pixels(const Pictures& pictures, int w, int h) {
  for (int i = 0; i < pictures.count; ++i) copy_pixels(pictures.src[i], pictures.dst[i], w, h);
}

}  // namespace tvn::isl
