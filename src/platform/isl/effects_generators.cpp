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
// 24 sine plasma    3, 4 waves across and down; 5, 6 phase across and down
//                   in 1/100 turns; colour at 7, 8, 9; 13 blend. Unseeded.
// 55 fractal plasma 3 seed; colour at 4, 5, 6; 10 blend; 11 multicolour.
//                   Turbulence (absolute gradient noise, six octaves).
// 42 pattern        3, 4 cell width and height in pixels (at least 1);
//                   5 line width in pixels; 6 kind (0 checks, 1 stripes
//                   across, 2 stripes down, 3 grid, 4 dots, 5 diamonds,
//                   6 waves; others read as 0); 10 blend; 11 softness
//                   0..100; 12 turn 0..100 (a full turn); 13 inverted.
//                   Drawn in white (no colour values).
//
// Shape generators draw their shapes one after the other from one random
// sequence (so the picture does not depend on how the composing is split
// over threads), with anti-aliased edges, then lay them over the picture:
// where a shape covers a pixel by c, the pixel moves towards the blend of it
// with the shape's colour by c (and towards opaque for blend 12). With the
// multicolour flag every shape gets a colour of its own. Variation values
// are percents: each shape's size is the base size x (1 - variation x u)
// for a random u in 0..1.
//  1 lines          3 seed; 4 count; 5 length; 18 length variation; 6 angle
//                   in degrees; 7 width; 17 width variation; 15 random
//                   angles; 16 multicolour; colour at 8, 9, 10; 14 blend
//  2 circles        3 seed; 4 count; 5 radius; 18 radius variation; 7 ring
//                   width (0 = filled); 17 width variation; 15 filled;
//                   16 multicolour; colour at 8, 9, 10; 14 blend
//  3 rectangles     3 seed; 4 count; 5 width; 6 height; 18 size variation;
//                   7 frame width (0 = filled); 17 frame variation;
//                   15 filled; 16 multicolour; colour at 8, 9, 10; 14 blend
//  4 splines        3 seed; 4 count; 5 control points (at least 2); 7 span
//                   between points; 18 span variation; 8 width; 17 width
//                   variation; 16 multicolour; colour at 9, 10, 11; 15 blend.
//                   Each spline is some five hundred strokes, so the count
//                   is held to kMaxSplinesPerPixel x the picture's pixels
//                   (at least kMinSplineCap), and a stroke's radius to the
//                   picture's diagonal plus one, past which a stroke that
//                   reaches the picture covers all of it anyway.
// 20 blobs          3 seed; 4 count; 5 radius; 14 multicolour; colour at
//                   7, 8, 9; 13 blend. Soft round blobs.
// 37 worms          3 seed; 4 count; 5 length in steps; 6 curl (0 straight
//                   .. 1000 tight); 7 width; 16 width variation;
//                   15 multicolour; colour at 8, 9, 10; 14 blend
// 43 points         3 seed; 4 count; 5 radius; 14 radius variation;
//                   13 multicolour; colour at 6, 7, 8; 12 blend
// 58 trees          3 seed; 4 count; 5 trunk length; 6 levels of branches
//                   (0..10); 19 spread angle in degrees; 8 trunk width;
//                   17 width variation; 16 multicolour; colour at 9, 10, 11;
//                   15 blend. Trees grow up from the bottom edge.
// 59 fibers         3 seed; 4 density (fibres per 10000 pixels); 5 length;
//                   6 width; 12 width variation; 7 waviness; 11 strength
//                   variation; colour at 8, 9, 10; 16 blend. Mostly vertical.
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
  // A negative index: the effect has no such value (white, one colour).
  for (int c = 0; c < 3; ++c)
    look.colour[c] = colourIndex < 0 ? 1.0 : std::clamp(value_at(v, colourIndex + c), 0.0, 255.0) / 255.0;
  look.blend = int_value(v, blendIndex, -1, 1000);
  look.multicolour = multicolourIndex >= 0 && value_at(v, multicolourIndex) != 0.0;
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

// ---- sine plasma, fractal plasma, pattern -------------------------------

constexpr double kTwoPi = 6.283185307179586;

int sine_plasma(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, 7, 13, -1);
  const double fx = std::clamp(value_at(v, 3), 0.0, 10000.0), fy = std::clamp(value_at(v, 4), 0.0, 10000.0);
  const double px = std::fmod(value_at(v, 5), 1.0e6) * 0.01 * kTwoPi, py = std::fmod(value_at(v, 6), 1.0e6) * 0.01 * kTwoPi;
  compose(src, dst, w, h, look, [&](int, int x, int y) {
    const double u = (x + 0.5) / w, t = (y + 0.5) / h;
    const double a = std::sin(kTwoPi * fx * u + px), b = std::sin(kTwoPi * fy * t + py);
    const double c = std::sin(kTwoPi * (fx * u + fy * t) * 0.5 + px + py);
    return 0.5 + (a + b + c) / 6.0;
  });
  return 1;
}

int fractal_plasma(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, 4, 10, 11);
  const uint32_t seed = seed_of(v, 3);
  const double scale = 4.0 / std::max(w, h);
  compose(src, dst, w, h, look, [&](int c, int x, int y) {
    double sum = 0.0, weight = 1.0, total = 0.0, f = 1.0;
    for (int k = 0; k < 6; ++k) {
      sum += weight * std::fabs(gradient_noise((x + 0.5) * scale * f, (y + 0.5) * scale * f, seed + uint32_t(c * 53 + k)));
      total += weight;
      weight *= 0.5;
      f *= 2.0;
    }
    return 1.6 * sum / total;
  });
  return 1;
}

int pattern(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const Look look = read_look(v, -1, 10, -1);
  const double cw = int_value(v, 3, 1, 1 << 20), ch = int_value(v, 4, 1, 1 << 20);
  const double line = std::clamp(value_at(v, 5), 0.0, 1.0e6);
  const int kind = int_value(v, 6, -1, 1000);
  const double soft = std::clamp(value_at(v, 11), 0.0, 100.0) * 0.01;
  const double turn = std::clamp(value_at(v, 12), -1.0e6, 1.0e6) * 0.01 * kTwoPi;
  const bool inverted = value_at(v, 13) != 0.0;
  const double cs = std::cos(turn), sn = std::sin(turn);
  const double cx = w * 0.5, cy = h * 0.5;
  // Edge of a band: 1 inside, 0 outside, a ramp of `soft` of the cell.
  auto band = [&](double d, double half, double cell) {
    const double ramp = std::max(0.5, soft * cell * 0.5);
    return std::clamp((half - d) / ramp + 0.5, 0.0, 1.0);
  };
  compose(src, dst, w, h, look, [&](int, int x, int y) {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double u = dx * cs + dy * sn + cx, t = -dx * sn + dy * cs + cy;
    const double fu = u / cw - std::floor(u / cw), ft = t / ch - std::floor(t / ch);  // 0..1 within the cell
    const double du = std::fabs(fu - 0.5) * cw, dt = std::fabs(ft - 0.5) * ch;        // from the cell centre
    const double half = std::max(line, 1.0) * 0.5;
    double r = 0.0;
    switch (kind) {
      case 1: r = band(dt, half, ch); break;
      case 2: r = band(du, half, cw); break;
      case 3: r = std::max(band(cw * 0.5 - du, half, cw), band(ch * 0.5 - dt, half, ch)); break;
      case 4: r = band(std::hypot(du, dt), std::max(half, std::min(cw, ch) * 0.25), std::min(cw, ch)); break;
      case 5: r = band(du / cw + dt / ch, 0.25, 1.0 / std::max(cw, ch)) ; break;
      case 6: {
        const double wave = ch * 0.25 * std::sin(kTwoPi * u / cw);
        const double d = std::fabs(std::fmod(std::fabs(t + wave), ch) - ch * 0.5);
        r = band(d, half, ch);
        break;
      }
      default: {
        const bool odd = (int64_t(std::floor(u / cw)) + int64_t(std::floor(t / ch))) & 1;
        const double edge = std::min(cw * 0.5 - du, ch * 0.5 - dt);  // distance to the cell border
        const double ramp = std::max(0.5, soft * std::min(cw, ch) * 0.5);
        const double k = std::clamp(edge / ramp + 0.5, 0.5, 1.0);
        r = odd ? k : 1.0 - k;
        break;
      }
    }
    return inverted ? 1.0 - r : r;
  });
  return 1;
}

// ---- shape generators ---------------------------------------------------

// Coverage and colour of the shapes drawn so far: 4 bytes a pixel (red,
// green, blue, coverage). A pixel keeps the largest coverage any shape gave
// it, with that shape's colour.
struct Canvas {
  uint8_t* px;
  int w, h;
};

// Most shapes a generator draws; larger counts are held to it.
constexpr int64_t kMaxShapes = 4000000;
// Largest size (radius, length) in pixels.
double size_limit(int w, int h) { return 4.0 * std::max(w, h) + 16.0; }

struct Rgb {
  uint8_t c[3];
};

inline void cover(const Canvas& cv, int x, int y, double c, const Rgb& colour) {
  const uint8_t k = unit_to_byte(c);
  if (k == 0) return;
  uint8_t* p = cv.px + pixel_offset(x, y, cv.w);
  if (k < p[3]) return;
  p[0] = colour.c[0], p[1] = colour.c[1], p[2] = colour.c[2], p[3] = k;
}

// A round-ended stroke of radius r from (x0, y0) to (x1, y1), anti-aliased.
void stroke(const Canvas& cv, double x0, double y0, double x1, double y1, double r, const Rgb& colour) {
  if (!std::isfinite(x0 + y0 + x1 + y1 + r)) return;
  r = std::max(r, 0.5);
  // A stroke wholly outside the picture draws nothing.
  if (std::max(x0, x1) + r + 1 < 0 || std::min(x0, x1) - r - 1 > cv.w || std::max(y0, y1) + r + 1 < 0 ||
      std::min(y0, y1) - r - 1 > cv.h)
    return;
  const double len = std::hypot(x1 - x0, y1 - y0);
  // Long strokes go in pieces so each piece's box stays close to the stroke.
  const int pieces = int(std::min(1.0e6, std::ceil(len / std::max(4.0, 2.0 * r))));
  for (int k = 0; k < std::max(pieces, 1); ++k) {
    const double a = double(k) / std::max(pieces, 1), b = double(k + 1) / std::max(pieces, 1);
    const double ax = x0 + (x1 - x0) * a, ay = y0 + (y1 - y0) * a;
    const double bx = x0 + (x1 - x0) * b, by = y0 + (y1 - y0) * b;
    // Boxes held to the picture before they become ints, so far-off pieces
    // give empty loops.
    const int minX = int(std::clamp(std::floor(std::min(ax, bx) - r - 1), 0.0, double(cv.w)));
    const int maxX = int(std::clamp(std::ceil(std::max(ax, bx) + r + 1), -1.0, double(cv.w - 1)));
    const int minY = int(std::clamp(std::floor(std::min(ay, by) - r - 1), 0.0, double(cv.h)));
    const int maxY = int(std::clamp(std::ceil(std::max(ay, by) + r + 1), -1.0, double(cv.h - 1)));
    const double ex = bx - ax, ey = by - ay, ee = ex * ex + ey * ey;
    for (int y = minY; y <= maxY; ++y)
      for (int x = minX; x <= maxX; ++x) {
        const double qx = x + 0.5 - ax, qy = y + 0.5 - ay;
        const double s = ee > 0.0 ? std::clamp((qx * ex + qy * ey) / ee, 0.0, 1.0) : 0.0;
        const double d = std::hypot(qx - ex * s, qy - ey * s);
        cover(cv, x, y, std::clamp(r + 0.5 - d, 0.0, 1.0), colour);
      }
  }
}

// True when the stroke of radius r from (x0, y0) to (x1, y1) covers every
// pixel of the canvas fully: the pixel centres farthest from a segment are
// the corners', and they lie well inside r - 0.5 of it.
bool covers_page(const Canvas& cv, double x0, double y0, double x1, double y1, double r) {
  if (!std::isfinite(x0 + y0 + x1 + y1 + r)) return false;
  const double reach = r - 0.5 - 1e-6;
  if (reach <= 0) return false;
  const double ex = x1 - x0, ey = y1 - y0, ee = ex * ex + ey * ey;
  for (double cy : {0.5, cv.h - 0.5})
    for (double cx : {0.5, cv.w - 0.5}) {
      const double qx = cx - x0, qy = cy - y0;
      const double s = ee > 0.0 ? std::clamp((qx * ex + qy * ey) / ee, 0.0, 1.0) : 0.0;
      if (std::hypot(qx - ex * s, qy - ey * s) > reach) return false;
    }
  return true;
}

// A disc (ring > radius) or ring of width `ring` round (cx, cy); soft edges
// `soft` pixels wide.
void disc(const Canvas& cv, double cx, double cy, double radius, double ring, double soft, const Rgb& colour) {
  if (!std::isfinite(cx + cy + radius + ring + soft)) return;
  const int minX = int(std::clamp(std::floor(cx - radius - soft - 1), 0.0, double(cv.w)));
  const int maxX = int(std::clamp(std::ceil(cx + radius + soft + 1), -1.0, double(cv.w - 1)));
  const int minY = int(std::clamp(std::floor(cy - radius - soft - 1), 0.0, double(cv.h)));
  const int maxY = int(std::clamp(std::ceil(cy + radius + soft + 1), -1.0, double(cv.h - 1)));
  const double ramp = std::max(soft, 1.0);
  for (int y = minY; y <= maxY; ++y)
    for (int x = minX; x <= maxX; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double c = std::clamp((radius - d) / ramp + 0.5, 0.0, 1.0);
      if (ring < radius) c = std::min(c, std::clamp((d - (radius - ring)) / ramp + 0.5, 0.0, 1.0));
      cover(cv, x, y, c, colour);
    }
}

// The shapes laid over the picture (see the top of the file).
void compose_shapes(const uint8_t* src, uint8_t* dst, int w, int h, const Canvas& cv, int blend) {
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t o = pixel_offset(x, y, w);
      const uint8_t* in = src + o;
      const uint8_t* s = cv.px + o;
      uint8_t* out = dst + o;
      const double c = s[3] / 255.0;
      for (int k = 0; k < 3; ++k) {  // k: red, green, blue; bytes are B, G, R
        const int byte = 2 - k;
        const double i = in[byte] / 255.0;
        out[byte] = unit_to_byte(i + (blend_channel(blend, i, s[k] / 255.0) - i) * c);
      }
      out[3] = keeps_alpha(blend) ? in[3] : to_byte(in[3] + (255.0 - in[3]) * c);
    }
  });
}

// What every shape generator shares: the look, the random sequence and the
// canvas; draw(rng, colour-of-next-shape) is called `count` times.
struct ShapeJob {
  Look look;
  SeededRandom rng;
  double limit;
  int w, h;
  Rgb next_colour() {
    Rgb c;
    for (int k = 0; k < 3; ++k) {
      const double base = look.colour[k];
      c.c[k] = unit_to_byte(look.multicolour ? rng.unit() : base);
    }
    return c;
  }
  // base x (1 - variation% x u), held to 0..limit
  double varied(double base, double variationPercent) {
    const double f = 1.0 - std::clamp(variationPercent, 0.0, 100.0) * 0.01 * rng.unit();
    return std::clamp(base * f, 0.0, limit);
  }
  double x() { return rng.unit() * w; }
  double y() { return rng.unit() * h; }
};

template <class Draw>
int draw_shapes(const uint8_t* src, uint8_t* dst, int w, int h, const double* v, int colourIndex, int blendIndex,
                int multicolourIndex, int countIndex, Draw&& draw) {
  ShapeJob job{read_look(v, colourIndex, blendIndex, multicolourIndex),
               SeededRandom(uint64_t(seed_of(v, 3)) * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull),
               size_limit(w, h), w, h};
  // The canvas is only cleared and drawn here, so a count of 0 leaves the
  // picture as it was (through the blend, exactly).
  uint8_t* px = new (std::nothrow) uint8_t[size_t(w) * size_t(h) * 4]();
  if (!px) return 0;
  const Canvas cv{px, w, h};
  // More shapes than sixteen a pixel add nothing but time.
  const double most = std::min(double(kMaxShapes), 16.0 * w * h + 1000.0);
  const int64_t count = int64_t(std::clamp(std::trunc(value_at(v, countIndex)), 0.0, most));
  for (int64_t i = 0; i < count; ++i) draw(job, cv);
  compose_shapes(src, dst, w, h, cv, job.look.blend);
  delete[] px;
  return 1;
}

int lines(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double length = value_at(v, 5), lengthVar = value_at(v, 18), width = value_at(v, 7) * 0.5;
  const double widthVar = value_at(v, 17), angle = value_at(v, 6) * (kTwoPi / 360.0);
  const bool randomAngle = value_at(v, 15) != 0.0;
  return draw_shapes(src, dst, w, h, v, 8, 14, 16, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double cx = j.x(), cy = j.y(), len = j.varied(length, lengthVar), r = j.varied(width, widthVar);
    const double a = randomAngle ? j.rng.unit() * kTwoPi : angle;
    const double hx = std::cos(a) * len * 0.5, hy = -std::sin(a) * len * 0.5;
    stroke(cv, cx - hx, cy - hy, cx + hx, cy + hy, r, colour);
  });
}

int circles(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double radius = value_at(v, 5), radiusVar = value_at(v, 18), ring = value_at(v, 7);
  const double ringVar = value_at(v, 17);
  const bool filled = value_at(v, 15) != 0.0 || ring <= 0.0;
  return draw_shapes(src, dst, w, h, v, 8, 14, 16, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double cx = j.x(), cy = j.y(), r = j.varied(radius, radiusVar), t = j.varied(ring, ringVar);
    disc(cv, cx, cy, r, filled ? j.limit * 2 : std::max(t, 1.0), 1.0, colour);
  });
}

int rectangles(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double rw = value_at(v, 5), rh = value_at(v, 6), sizeVar = value_at(v, 18), frame = value_at(v, 7);
  const double frameVar = value_at(v, 17);
  const bool filled = value_at(v, 15) != 0.0 || frame <= 0.0;
  return draw_shapes(src, dst, w, h, v, 8, 14, 16, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double x0 = j.x(), y0 = j.y();
    const double f = j.varied(1.0, sizeVar);
    const double bw = std::clamp(rw * f, 1.0, j.limit), bh = std::clamp(rh * f, 1.0, j.limit);
    const double t = std::max(1.0, j.varied(frame, frameVar));
    const int minX = int(std::max(0.0, std::floor(x0))), maxX = int(std::min(double(w), std::ceil(x0 + bw)));
    const int minY = int(std::max(0.0, std::floor(y0))), maxY = int(std::min(double(h), std::ceil(y0 + bh)));
    for (int y = minY; y < maxY; ++y)
      for (int x = minX; x < maxX; ++x) {
        // Coverage of the pixel square by the box (exact along each axis).
        const double cxv = std::clamp(std::min(x + 1.0, x0 + bw) - std::max(double(x), x0), 0.0, 1.0);
        const double cyv = std::clamp(std::min(y + 1.0, y0 + bh) - std::max(double(y), y0), 0.0, 1.0);
        double c = cxv * cyv;
        if (!filled) {
          const double in = std::min(std::min(x + 0.5 - x0, x0 + bw - x - 0.5), std::min(y + 0.5 - y0, y0 + bh - y - 0.5));
          c = std::min(c, std::clamp(t - in + 0.5, 0.0, 1.0));
        }
        cover(cv, x, y, c, colour);
      }
  });
}

// Splines drawn at most: one for every hundred pixels (the most the
// catalogue's count slider asks for), and never fewer than this floor.
constexpr double kMaxSplinesPerPixel = 0.01;
constexpr int64_t kMinSplineCap = 100;

int splines(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const int points = int_value(v, 5, 2, 64);
  const double span = value_at(v, 7), spanVar = value_at(v, 18), width = value_at(v, 8) * 0.5;
  const double widthVar = value_at(v, 17);
  const double widest = std::hypot(double(w), double(h)) + 1.0;
  double held[kValueCount];
  std::copy(v, v + kValueCount, held);
  held[4] = std::min(value_at(v, 4), std::max(double(kMinSplineCap), std::floor(kMaxSplinesPerPixel * w * h)));
  return draw_shapes(src, dst, w, h, held, 9, 15, 16, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double r = std::min(j.varied(width, widthVar), widest);
    double px[66], py[66];
    px[1] = j.x(), py[1] = j.y();
    for (int k = 2; k <= points; ++k) {
      const double a = j.rng.unit() * kTwoPi, d = j.varied(span, spanVar);
      px[k] = px[k - 1] + std::cos(a) * d, py[k] = py[k - 1] + std::sin(a) * d;
    }
    px[0] = px[1], py[0] = py[1], px[points + 1] = px[points], py[points + 1] = py[points];
    // Catmull-Rom through the control points, eight strokes a span.
    double lx = px[1], ly = py[1];
    for (int k = 1; k < points; ++k)
      for (int s = 1; s <= 8; ++s) {
        const double t = s / 8.0, t2 = t * t, t3 = t2 * t;
        auto cr = [&](const double* q) {
          return 0.5 * (2 * q[k] + (-q[k - 1] + q[k + 1]) * t + (2 * q[k - 1] - 5 * q[k] + 4 * q[k + 1] - q[k + 2]) * t2 +
                        (-q[k - 1] + 3 * q[k] - 3 * q[k + 1] + q[k + 2]) * t3);
        };
        const double nx = cr(px), ny = cr(py);
        stroke(cv, lx, ly, nx, ny, r, colour);
        // A stroke that covered every pixel fully leaves nothing for the
        // rest of its spline to change: they would write the same colour
        // at the same full coverage.
        if (covers_page(cv, lx, ly, nx, ny, r)) return;
        lx = nx, ly = ny;
      }
  });
}

int blobs(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double radius = value_at(v, 5);
  return draw_shapes(src, dst, w, h, v, 7, 13, 14, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double cx = j.x(), cy = j.y(), r = j.varied(radius, 50.0);
    disc(cv, cx, cy, r * 0.5, j.limit * 2, std::max(1.0, r), colour);
  });
}

int worms(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const int steps = int_value(v, 5, 1, int(std::min(100000.0, size_limit(w, h))));
  const double curl = std::clamp(value_at(v, 6), 0.0, 1000.0) * 0.001, width = value_at(v, 7) * 0.5;
  const double widthVar = value_at(v, 16);
  return draw_shapes(src, dst, w, h, v, 8, 14, 15, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double r = j.varied(width, widthVar), step = std::max(1.0, r);
    double x = j.x(), y = j.y(), a = j.rng.unit() * kTwoPi, turn = 0.0;
    for (int s = 0; s < steps; ++s) {
      turn = turn * 0.8 + (j.rng.unit() - 0.5) * curl;
      a += turn;
      const double nx = x + std::cos(a) * step, ny = y + std::sin(a) * step;
      stroke(cv, x, y, nx, ny, r, colour);
      x = nx, y = ny;
    }
  });
}

int points(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double radius = value_at(v, 5), radiusVar = value_at(v, 14);
  return draw_shapes(src, dst, w, h, v, 6, 12, 13, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double cx = j.x(), cy = j.y(), r = std::max(0.5, j.varied(radius, radiusVar));
    disc(cv, cx, cy, r, j.limit * 2, 1.0, colour);
  });
}

// One branch and, while levels remain, two shorter ones from its end.
void branch(ShapeJob& j, const Canvas& cv, double x, double y, double angle, double length, double r, int levels,
            double spread, const Rgb& colour) {
  const double nx = x + std::cos(angle) * length, ny = y - std::sin(angle) * length;
  stroke(cv, x, y, nx, ny, r, colour);
  if (levels <= 0 || length < 1.0) return;
  for (int side = -1; side <= 1; side += 2) {
    const double a = angle + side * spread * (0.5 + 0.5 * j.rng.unit());
    branch(j, cv, nx, ny, a, length * (0.6 + 0.2 * j.rng.unit()), std::max(0.5, r * 0.7), levels - 1, spread, colour);
  }
}

int trees(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double trunk = value_at(v, 5), width = value_at(v, 8) * 0.5, widthVar = value_at(v, 17);
  const int levels = int_value(v, 6, 0, 10);
  const double spread = std::clamp(value_at(v, 19), 0.0, 360.0) * (kTwoPi / 360.0);
  return draw_shapes(src, dst, w, h, v, 9, 15, 16, 4, [&](ShapeJob& j, const Canvas& cv) {
    const Rgb colour = j.next_colour();
    const double x = j.x(), r = j.varied(width, widthVar), len = j.varied(trunk, 30.0);
    const double lean = (j.rng.unit() - 0.5) * 0.3;
    branch(j, cv, x, h, kTwoPi / 4 + lean, len, r, levels, spread, colour);
  });
}

int fibers(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  // Density is per 10000 pixels; the count goes through the value table so
  // draw_shapes holds it like any other.
  double values[kValueCount];
  for (int i = 0; i < kValueCount; ++i) values[i] = v[i];
  values[4] = std::clamp(value_at(v, 4), 0.0, 1.0e4) * (double(w) * h / 10000.0);
  const double length = value_at(v, 5), width = value_at(v, 6) * 0.5, widthVar = value_at(v, 12);
  const double wave = std::clamp(value_at(v, 7), -size_limit(w, h), size_limit(w, h)), strengthVar = std::clamp(value_at(v, 11), 0.0, 100.0) * 0.01;
  return draw_shapes(src, dst, w, h, values, 8, 16, -1, 4, [&](ShapeJob& j, const Canvas& cv) {
    Rgb colour = j.next_colour();
    const double k = 1.0 - strengthVar * j.rng.unit();
    for (uint8_t& c : colour.c) c = uint8_t(c * k);
    const double r = std::max(0.35, j.varied(width, widthVar)), len = j.varied(length, 50.0);
    const double x = j.x(), y = j.y(), phase = j.rng.unit() * kTwoPi;
    double lx = x, ly = y;
    for (int s = 1; s <= 16; ++s) {
      const double t = s / 16.0;
      const double nx = x + std::sin(phase + t * kTwoPi) * wave, ny = y + t * len;
      stroke(cv, lx, ly, nx, ny, r, colour);
      lx = nx, ly = ny;
    }
  });
}

const EffectEntry kGenerators[] = {
    {1, "lines", lines},
    {2, "circles", circles},
    {3, "rectangles", rectangles},
    {4, "splines", splines},
    {5, "plasma", plasma},
    {11, "perlin noise", perlin_noise},
    {20, "blobs", blobs},
    {21, "noise", noise},
    {24, "sine plasma", sine_plasma},
    {37, "worms", worms},
    {42, "pattern", pattern},
    {43, "points", points},
    {55, "fractal plasma", fractal_plasma},
    {58, "trees", trees},
    {59, "fibers", fibers},
};

}  // namespace

const EffectEntry* generator_effects(int* count) {
  *count = int(sizeof(kGenerators) / sizeof(kGenerators[0]));
  return kGenerators;
}

}  // namespace tvn::isl
