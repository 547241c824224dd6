// The effect registry over the family tables, and the sampling tools the
// effects share.
#include <algorithm>
#include <cstring>

#include "platform/isl/effects.h"

namespace tvn::isl {

// Finds effects by number, scanning the family tables in order and stopping at the first match,
// and gives the effects their shared pixel access: a plain copy and a bilinear read that folds
// coordinates by the edge rule before weighting.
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

void sample_bilinear(const uint8_t* src, int w, int h, double sx, double sy, Edge e, uint8_t* out) {
  // A NaN would pass through the clamp below and make the integer conversion undefined, so such
  // positions read as transparent black under every edge rule.
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    std::memset(out, 0, 4);
    return;
  }
  // Far positions only matter through the edge rule; keep the integer parts
  // well inside 64 bits.
  sx = std::clamp(sx, -1.0e12, 1.0e12);
  sy = std::clamp(sy, -1.0e12, 1.0e12);
  double fx = std::floor(sx), fy = std::floor(sy);
  int64_t x0 = int64_t(fx), y0 = int64_t(fy);
  // Cell -1 goes on, since its right or lower neighbour is pixel 0.
  if (e == Edge::kTransparent && (x0 < -1 || x0 >= w || y0 < -1 || y0 >= h)) {
    std::memset(out, 0, 4);
    return;
  }
  double ax = sx - fx, ay = sy - fy;
  int64_t xs[2] = {fold_coord(x0, w, e), fold_coord(x0 + 1, w, e)};
  int64_t ys[2] = {fold_coord(y0, h, e), fold_coord(y0 + 1, h, e)};
  double wx[2] = {1.0 - ax, ax}, wy[2] = {1.0 - ay, ay};
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < 2; ++j) {
    if (ys[j] < 0 || wy[j] == 0.0) continue;
    for (int i = 0; i < 2; ++i) {
      // Missed neighbours are dropped without renormalising, so transparent edges fade: at sx =
      // -0.25, column 0 counts with weight 0.75.
      if (xs[i] < 0 || wx[i] == 0.0) continue;
      const uint8_t* p = src + pixel_offset(int(xs[i]), int(ys[j]), w);
      double k = wx[i] * wy[j];
      for (int c = 0; c < 4; ++c) acc[c] += k * p[c];
    }
  }
  for (int c = 0; c < 4; ++c) out[c] = to_byte(acc[c]);
}

void copy_pixels(const uint8_t* src, uint8_t* dst, int w, int h) {
  std::memcpy(dst, src, size_t(w) * size_t(h) * 4);
}

}  // namespace tvn::isl
