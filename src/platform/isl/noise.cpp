/*
 * Turns coordinates and a seed into repeatable pseudo-random texture values. The lattice functions
 * floor a tamed coordinate to find its cell, wrap the cell indices by the period and hash them.
 * The hash then supplies a corner value, a gradient choice or a feature point, and fbm_noise
 * layers value_noise on top of that. These functions keep no state, so pixels can be evaluated in
 * any order; SeededRandom instead advances its own state, so its results depend on call order.
 */
#include "platform/isl/noise.h"

#include <algorithm>
#include <cmath>

namespace tvn::isl {
namespace {

uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Coordinates far from the origin gain nothing but overflow risk; anything
// beyond this (or not finite) is pulled back in.
double tame(double v) {
  // The finite test must come first: clamp passes NaN through, and converting NaN to int64_t in
  // the callers is undefined.
  if (!std::isfinite(v)) return 0.0;
  return std::clamp(v, -1.0e9, 1.0e9);
}

// C++ remainders keep the dividend's sign, so with period 4 index -1 gives -1 and is lifted to 3.
// A period of 0 or less means no wrapping.
int64_t wrap_index(int64_t i, int period) {
  if (period <= 0) return i;
  int64_t m = i % period;
  return m < 0 ? m + period : m;
}

// Slope and curvature are both zero at t = 0 and t = 1, so neighbouring cells join without visible
// creases.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double lattice_value(int64_t x, int64_t y, uint32_t seed) { return hash_point(x, y, seed) * (1.0 / 4294967295.0); }

// Sixteen unit gradients evenly spread round the circle.
const double kGradients[16][2] = {
    {1.0, 0.0},        {0.92387953, 0.38268343},   {0.70710678, 0.70710678},   {0.38268343, 0.92387953},
    {0.0, 1.0},        {-0.38268343, 0.92387953},  {-0.70710678, 0.70710678},  {-0.92387953, 0.38268343},
    {-1.0, 0.0},       {-0.92387953, -0.38268343}, {-0.70710678, -0.70710678}, {-0.38268343, -0.92387953},
    {0.0, -1.0},       {0.38268343, -0.92387953},  {0.70710678, -0.70710678},  {0.92387953, -0.38268343}};

double corner_dot(int64_t ix, int64_t iy, double dx, double dy, uint32_t seed) {
  // The top four hash bits give an index 0..15, matching the table's sixteen rows.
  const double* g = kGradients[hash_point(ix, iy, seed) >> 28];
  return g[0] * dx + g[1] * dy;
}

}  // namespace

uint32_t hash_point(int64_t x, int64_t y, uint32_t seed) {
  uint32_t h = mix32(seed ^ 0x9e3779b9u);
  // The high half is folded in as well, so -1 and 4294967295, whose low 32 bits agree, are not
  // merged before mixing.
  h = mix32(h ^ uint32_t(x) ^ (uint32_t(uint64_t(x) >> 32) * 0x85ebca6bu));
  h = mix32((h + 0x632be5abu) ^ uint32_t(y) ^ (uint32_t(uint64_t(y) >> 32) * 0xc2b2ae35u));
  return h;
}

double value_noise(double x, double y, uint32_t seed, int periodX, int periodY) {
  x = tame(x);
  y = tame(y);
  double fx = std::floor(x), fy = std::floor(y);
  int64_t ix = int64_t(fx), iy = int64_t(fy);
  double u = fade(x - fx), v = fade(y - fy);
  // Wrapping comes after the + 1, so with period 4 the right neighbour of cell 3 is cell 0.
  int64_t x0 = wrap_index(ix, periodX), x1 = wrap_index(ix + 1, periodX);
  int64_t y0 = wrap_index(iy, periodY), y1 = wrap_index(iy + 1, periodY);
  double a = lattice_value(x0, y0, seed), b = lattice_value(x1, y0, seed);
  double c = lattice_value(x0, y1, seed), d = lattice_value(x1, y1, seed);
  double top = a + (b - a) * u, bottom = c + (d - c) * u;
  return top + (bottom - top) * v;
}

double gradient_noise(double x, double y, uint32_t seed, int periodX, int periodY) {
  x = tame(x);
  y = tame(y);
  double fx = std::floor(x), fy = std::floor(y);
  int64_t ix = int64_t(fx), iy = int64_t(fy);
  double dx = x - fx, dy = y - fy;
  int64_t x0 = wrap_index(ix, periodX), x1 = wrap_index(ix + 1, periodX);
  int64_t y0 = wrap_index(iy, periodY), y1 = wrap_index(iy + 1, periodY);
  double a = corner_dot(x0, y0, dx, dy, seed), b = corner_dot(x1, y0, dx - 1.0, dy, seed);
  double c = corner_dot(x0, y1, dx, dy - 1.0, seed), d = corner_dot(x1, y1, dx - 1.0, dy - 1.0, seed);
  double u = fade(dx), v = fade(dy);
  double top = a + (b - a) * u, bottom = c + (d - c) * u;
  // Two-dimensional gradient noise peaks near +-sqrt(1/2); scale it to +-1.
  return std::clamp((top + (bottom - top) * v) * 1.41421356, -1.0, 1.0);
}

double fbm_noise(double x, double y, int octaves, uint32_t seed, int periodX, int periodY) {
  octaves = std::clamp(octaves, 1, 16);
  // Periods beyond this gain nothing and would overflow when doubled.
  periodX = std::clamp(periodX, 0, 1 << 14);
  // The last of 16 octaves shifts by 15, and 16384 << 15 is 2^29, which still fits an int.
  periodY = std::clamp(periodY, 0, 1 << 14);
  double sum = 0.0, weight = 1.0, total = 0.0, scale = 1.0;
  for (int k = 0; k < octaves; ++k) {
    // Each octave gets its own seed so that layers don't repeat one pattern. The period doubles
    // along with the scale: 4 cells become 8 at twice the frequency, the same span of x.
    sum += weight * value_noise(x * scale, y * scale, seed + uint32_t(k) * 1013u, periodX << k, periodY << k);
    total += weight;
    weight *= 0.5;
    scale *= 2.0;
  }
  // Dividing by the summed weights keeps the range; three octaves weigh 1 + 0.5 + 0.25 = 1.75.
  return sum / total;
}

double cellular_noise(double x, double y, uint32_t seed, int periodX, int periodY) {
  x = tame(x);
  y = tame(y);
  double fx = std::floor(x), fy = std::floor(y);
  int64_t ix = int64_t(fx), iy = int64_t(fy);
  double best = 1.0e300;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      uint32_t h = hash_point(wrap_index(ix + i, periodX), wrap_index(iy + j, periodY), seed);
      // Only the hash uses the wrapped cell. The position keeps the unwrapped one, so distances
      // stay right across a period's edge.
      double px = double(ix + i) + (h & 0xffff) * (1.0 / 65536.0);
      double py = double(iy + j) + (h >> 16) * (1.0 / 65536.0);
      double d = (px - x) * (px - x) + (py - y) * (py - y);
      best = std::min(best, d);
    }
  return std::sqrt(best);
}

uint64_t SeededRandom::next() {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Keeps 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53 and
// rounding can't reach 1.
double SeededRandom::unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace tvn::isl
