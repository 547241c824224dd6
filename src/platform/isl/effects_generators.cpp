// Pattern generators. Each computes an intensity field t in 0..1, turns it
// into a pattern P = colour x t (per channel; with the "multicolour" flag the
// red, green and blue channels get fields of their own) and lays P over the
// picture with a blend index:
//   0 add, 1 subtract, 2 multiply, 3 screen, 4 darken, 5 lighten,
//   6 difference, 7 overlay, 8 soft light, 9 hard light, 10 average,
//   11 exclusion, 12 normal (P replaces the colour and the pixel becomes
//   opaque); any other index draws as normal. The other modes keep alpha.
// The colour values are red, green, blue in 0..255. Everything derives from
// the seed value, so equal values give equal pictures.
//
//  5 plasma         3 seed; 4 roughness (0 smooth clouds .. 500 grainy, 100
//                   the classic look); colour at 5, 6, 7; 11 blend;
//                   12 multicolour. Tiles seamlessly.
// 11 Perlin noise   3 seed; 4, 5 noise cells across and down (at least 1);
//                   colour at 6, 7, 8; 12 blend; 13 multicolour. Five octaves
//                   of gradient noise, repeating over the picture, so it
//                   tiles seamlessly.
// 21 noise          3 seed; 4, 5 grain width and height in pixels (at least
//                   1); 6 smoothness 0 (hard blocks) .. 100 (smooth);
//                   colour at 7, 8, 9; 13 blend; 14 multicolour
#include <algorithm>
#include <cmath>
#include <new>

#include "core/parallel.h"
#include "platform/isl/effects.h"
#include "platform/isl/noise.h"

namespace tvn::isl {
namespace {

struct Look {
  double colour[3];  // red, green, blue, 0..1
  int blend;
  bool multicolour;
};

Look read_look(const double* v, int colourIndex, int blendIndex, int multicolourIndex) {
  Look look;
  for (int c = 0; c < 3; ++c) look.colour[c] = std::clamp(value_at(v, colourIndex + c), 0.0, 255.0) / 255.0;
  look.blend = int_value(v, blendIndex, -1, 1000);
  look.multicolour = value_at(v, multicolourIndex) != 0.0;
  return look;
}

// A seed value as 32 bits (whole part, wrapped).
uint32_t seed_of(const double* v, int index) {
  double d = std::clamp(std::trunc(value_at(v, index)), -9.0e18, 9.0e18);
  return uint32_t(uint64_t(int64_t(d)));
}

double blend_channel(int mode, double i, double p) {
  switch (mode) {
    case 0: return std::min(1.0, i + p);
    case 1: return std::max(0.0, i - p);
    case 2: return i * p;
    case 3: return 1.0 - (1.0 - i) * (1.0 - p);
    case 4: return std::min(i, p);
    case 5: return std::max(i, p);
    case 6: return std::fabs(i - p);
    case 7: return i < 0.5 ? 2.0 * i * p : 1.0 - 2.0 * (1.0 - i) * (1.0 - p);
    case 8: return (1.0 - 2.0 * p) * i * i + 2.0 * p * i;
    case 9: return p < 0.5 ? 2.0 * i * p : 1.0 - 2.0 * (1.0 - i) * (1.0 - p);
    case 10: return 0.5 * (i + p);
    case 11: return i + p - 2.0 * i * p;
    default: return p;
  }
}

bool keeps_alpha(int mode) { return mode >= 0 && mode <= 11; }

// Lays the pattern of `field(channel, x, y)` (channel 0 red, 1 green,
// 2 blue; only 0 asked for a single-field look) over src into dst.
template <class Field>
void compose(const uint8_t* src, uint8_t* dst, int w, int h, const Look& look, const Field& field) {
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    for (int x = 0; x < w; ++x) {
      double t[3];
      t[0] = field(0, x, y);
      t[1] = look.multicolour ? field(1, x, y) : t[0];
      t[2] = look.multicolour ? field(2, x, y) : t[0];
      const uint8_t* in = src + pixel_offset(x, y, w);
      uint8_t* out = dst + pixel_offset(x, y, w);
      for (int c = 0; c < 3; ++c) {  // c: red, green, blue; bytes are B, G, R
        int byte = 2 - c;
        double p = look.colour[c] * std::clamp(t[c], 0.0, 1.0);
        out[byte] = unit_to_byte(blend_channel(look.blend, in[byte] / 255.0, p));
      }
      out[3] = keeps_alpha(look.blend) ? in[3] : 255;
    }
  });
}

// ---- plasma -------------------------------------------------------------

// Midpoint displacement (diamond-square) on an n x n torus, so the field
// repeats; scaled to 0..1.
void plasma_field(float* f, int n, uint32_t seed, double roughness) {
  SeededRandom rng(uint64_t(seed) * 0x2545f4914f6cdd1dull + 1);
  auto at = [&](int x, int y) -> float& { return f[size_t((y + n) % n) * n + size_t((x + n) % n)]; };
  at(0, 0) = float(rng.unit() * 2.0 - 1.0);
  double amplitude = 1.0;
  for (int step = n; step > 1; step /= 2) {
    const int half = step / 2;
    for (int y = half; y < n; y += step)
      for (int x = half; x < n; x += step) {
        double m = (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) + at(x + half, y + half)) * 0.25;
        at(x, y) = float(m + (rng.unit() * 2.0 - 1.0) * amplitude);
      }
    for (int y = 0; y < n; y += half)
      for (int x = (y / half) % 2 == 0 ? half : 0; x < n; x += step) {
        double m = (at(x - half, y) + at(x + half, y) + at(x, y - half) + at(x, y + half)) * 0.25;
        at(x, y) = float(m + (rng.unit() * 2.0 - 1.0) * amplitude);
      }
    amplitude *= roughness;
  }
  float lo = f[0], hi = f[0];
  for (size_t i = 0, count = size_t(n) * n; i < count; ++i) lo = std::min(lo, f[i]), hi = std::max(hi, f[i]);
  const float span = hi - lo;
  for (size_t i = 0, count = size_t(n) * n; i < count; ++i) f[i] = span > 0.0f ? (f[i] - lo) / span : 0.5f;
}

// Field value at picture pixel (x, y), the n x n torus stretched over w x h.
double plasma_at(const float* f, int n, int w, int h, int x, int y) {
  double fx = (x + 0.5) * n / w - 0.5, fy = (y + 0.5) * n / h - 0.5;
  double x0 = std::floor(fx), y0 = std::floor(fy);
  double ax = fx - x0, ay = fy - y0;
  int ix = (int(x0) + n) % n, iy = (int(y0) + n) % n, jx = (ix + 1) % n, jy = (iy + 1) % n;
  double a = f[size_t(iy) * n + ix], b = f[size_t(iy) * n + jx];
  double c = f[size_t(jy) * n + ix], d = f[size_t(jy) * n + jx];
  double top = a + (b - a) * ax, bottom = c + (d - c) * ax;
  return top + (bottom - top) * ay;
}

int plasma(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, 5, 11, 12);
  const uint32_t seed = seed_of(v, 3);
  // Roughness r gives each finer level 1 - 0.5^(r / 100) of the one above:
  // 100 halves it (the classic plasma), 0 keeps only the coarsest level.
  const double roughness = 1.0 - std::pow(0.5, std::clamp(value_at(v, 4), 0.0, 5000.0) * 0.01);
  int n = 4;
  while (n < std::max(w, h) && n < 2048) n *= 2;
  const int fields = look.multicolour ? 3 : 1;
  float* f = new (std::nothrow) float[size_t(n) * n * fields];
  if (!f) return 0;
  for (int k = 0; k < fields; ++k) plasma_field(f + size_t(n) * n * k, n, seed + uint32_t(k) * 7919u, roughness);
  compose(src, dst, w, h, look, [&](int c, int x, int y) { return plasma_at(f + size_t(n) * n * c, n, w, h, x, y); });
  delete[] f;
  return 1;
}

// ---- Perlin noise -------------------------------------------------------

int perlin_noise(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, 6, 12, 13);
  const uint32_t seed = seed_of(v, 3);
  const int cx = int_value(v, 4, 1, 4096), cy = int_value(v, 5, 1, 4096);
  const double sx = double(cx) / w, sy = double(cy) / h;
  compose(src, dst, w, h, look, [&](int c, int x, int y) {
    double sum = 0.0, weight = 1.0, total = 0.0;
    int scale = 1;
    for (int k = 0; k < 5; ++k) {
      sum += weight * gradient_noise((x + 0.5) * sx * scale, (y + 0.5) * sy * scale, seed + uint32_t(c * 31 + k),
                                     cx * scale, cy * scale);
      total += weight;
      weight *= 0.5;
      scale *= 2;
    }
    return 0.5 + 0.7 * sum / total;
  });
  return 1;
}

// ---- noise --------------------------------------------------------------

int noise(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, 7, 13, 14);
  const uint32_t seed = seed_of(v, 3);
  const int gw = int_value(v, 4, 1, 1 << 20), gh = int_value(v, 5, 1, 1 << 20);
  const double smooth = std::clamp(value_at(v, 6) * 0.01, 0.0, 1.0);
  compose(src, dst, w, h, look, [&](int c, int x, int y) {
    const uint32_t s = seed + uint32_t(c) * 104729u;
    int64_t ix = x / gw, iy = y / gh;
    double u = double(x % gw) / gw, t = double(y % gh) / gh;
    // The fade goes from a step (hard grain) to the quintic curve (smooth).
    u = smooth * u * u * u * (u * (u * 6.0 - 15.0) + 10.0);
    t = smooth * t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
    const double k = 1.0 / 4294967295.0;
    double a = hash_point(ix, iy, s) * k, b = hash_point(ix + 1, iy, s) * k;
    double d = hash_point(ix, iy + 1, s) * k, e = hash_point(ix + 1, iy + 1, s) * k;
    double top = a + (b - a) * u, bottom = d + (e - d) * u;
    return top + (bottom - top) * t;
  });
  return 1;
}

const EffectEntry kGenerators[] = {
    {5, "plasma", plasma},
    {11, "perlin noise", perlin_noise},
    {21, "noise", noise},
};

}  // namespace

const EffectEntry* generator_effects(int* count) {
  *count = int(sizeof(kGenerators) / sizeof(kGenerators[0]));
  return kGenerators;
}

}  // namespace tvn::isl
