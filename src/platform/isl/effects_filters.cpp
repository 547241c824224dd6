// Colour and neighbourhood filters. They change the colour channels and keep
// every pixel's alpha.
//
// 23 emboss      relief lit from a light direction. 3 depth (1..256, steeper
//                with more); 4 light azimuth in degrees (0 from the right,
//                90 from the top); 5 light elevation in degrees (90 straight
//                above: a flat area is white; 30: mid grey); 7 colour amount
//                in percent: 0 gives the grey relief, 100 shades the
//                picture's own colours (a flat area keeps its colour)
// 19 edge        Sobel edges of each colour channel: 3 gain (1..256; 64
//                gives the plain gradient magnitude / 4); 4 threshold in
//                levels, weaker edges drop to black; 5 colour amount in
//                percent: 0 grey edges of the luma, 100 each channel's own
// 25 maximum     3 radius: each channel takes the largest value of the
//                (2r + 1) square around the pixel; 0 leaves the picture
// 26 minimum     as 25 with the smallest value
// 27 bump        the picture's own colours lit as a relief of its luma from
//                the upper left: 3 depth (1..256, as 23); 4 light elevation
//                in steps of 90 / 51 degrees (1..51); 5 brightness offset
//                in steps of 2 levels (-25..25)
// 28 colorize    3 hue (0..255 for a full turn from red), 4 saturation
//                (0..255), 5 lightness (0 black, 127.5 unchanged, 255 white);
//                the pixel's luma gives its lightness

#include <algorithm>
#include <cmath>
#include <new>

#include "core/parallel.h"
#include "platform/isl/effects.h"

namespace tvn::isl {
namespace {

constexpr double kPi = 3.14159265358979323846;

double luma(const uint8_t* p) { return (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]) * (1.0 / 255.0); }

int emboss(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double depth = std::clamp(value_at(v, 3), 1.0, 256.0) / 32.0;
  const double az = value_at(v, 4) * (kPi / 180.0), el = value_at(v, 5) * (kPi / 180.0);
  const double lx = std::cos(el) * std::cos(az), ly = -std::cos(el) * std::sin(az), lz = std::sin(el);
  const double colourAmount = std::clamp(value_at(v, 7) * 0.01, 0.0, 1.0);
  const double flat = std::max(lz, 0.05);
  float* height = new (std::nothrow) float[size_t(w) * size_t(h)];
  if (!height) return 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) height[size_t(y) * w + x] = float(luma(src + pixel_offset(x, y, w)));
  auto at = [&](int x, int y) -> double {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    return height[size_t(y) * w + x];
  };
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    for (int x = 0; x < w; ++x) {
      double gx = (at(x + 1, y - 1) + 2.0 * at(x + 1, y) + at(x + 1, y + 1)) -
                  (at(x - 1, y - 1) + 2.0 * at(x - 1, y) + at(x - 1, y + 1));
      double gy = (at(x - 1, y + 1) + 2.0 * at(x, y + 1) + at(x + 1, y + 1)) -
                  (at(x - 1, y - 1) + 2.0 * at(x, y - 1) + at(x + 1, y - 1));
      double nx = -depth * gx, ny = -depth * gy;
      double shade = std::max(0.0, (nx * lx + ny * ly + lz) / std::sqrt(nx * nx + ny * ny + 1.0));
      const uint8_t* in = src + pixel_offset(x, y, w);
      uint8_t* out = dst + pixel_offset(x, y, w);
      double relative = std::min(shade / flat, 4.0);
      for (int c = 0; c < 3; ++c)
        out[c] = to_byte((1.0 - colourAmount) * 255.0 * shade + colourAmount * in[c] * relative);
      out[3] = in[3];
    }
  });
  delete[] height;
  return 1;
}

// Largest (or smallest) value of the window i - r .. i + r, clipped to the
// line, for every i of a line of n values `stride` bytes apart, written
// `outStride` bytes apart. Van Herk /
// Gil-Werman: a running extreme forwards and backwards within blocks of the
// window's length, so the cost does not grow with the radius. `g` and `b`
// hold n + 2r values each.
void extreme_line(const uint8_t* in, size_t stride, int n, int r, uint8_t* out, size_t outStride, bool takeMax,
                  uint8_t* g, uint8_t* b) {
  const int k = 2 * r + 1, m = n + 2 * r;
  const uint8_t identity = takeMax ? 0 : 255;
  auto pick = [takeMax](uint8_t a, uint8_t c) { return takeMax ? std::max(a, c) : std::min(a, c); };
  auto padded = [&](int i) { return i >= r && i < r + n ? in[size_t(i - r) * stride] : identity; };
  for (int i = 0; i < m; ++i) g[i] = i % k == 0 ? padded(i) : pick(g[i - 1], padded(i));
  for (int i = m - 1; i >= 0; --i) b[i] = (i % k == k - 1 || i == m - 1) ? padded(i) : pick(b[i + 1], padded(i));
  for (int i = 0; i < n; ++i) out[size_t(i) * outStride] = pick(b[i], g[i + k - 1]);
}

int extreme_filter(const uint8_t* src, uint8_t* dst, int w, int h, const double* v, bool takeMax) {
  const int r = std::min(int_value(v, 3, 0, 1 << 20), std::max(w, h));
  if (r == 0) {
    copy_pixels(src, dst, w, h);
    return 1;
  }
  const int longest = std::max(w, h), threads = std::max(1, par::ThreadCount());
  const size_t perThread = size_t(longest + 2 * r) * 2;
  uint8_t* scratch = new (std::nothrow) uint8_t[perThread * threads];
  uint8_t* lines = new (std::nothrow) uint8_t[size_t(h) * threads];
  if (!scratch || !lines) {
    delete[] scratch;
    delete[] lines;
    return 0;
  }
  copy_pixels(src, dst, w, h);  // alpha stays; colour channels are overwritten below
  // Across each row from src into dst, then down each column of dst in place
  // (a column's values are read before any of them is written: the results
  // go to the scratch line first).
  const size_t rowBytes = size_t(w) * 4;
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    uint8_t* g = scratch + perThread * par::ThreadIndex();
    for (int c = 0; c < 3; ++c)
      extreme_line(src + size_t(y) * rowBytes + c, 4, w, r, dst + size_t(y) * rowBytes + c, 4, takeMax, g,
                   g + (w + 2 * r));
  });
  ParallelFor(0, w, parallel_worth(w, h), [&](int x) {
    const int t = par::ThreadIndex();
    uint8_t* g = scratch + perThread * t;
    uint8_t* line = lines + size_t(h) * t;
    for (int c = 0; c < 3; ++c) {
      uint8_t* column = dst + size_t(x) * 4 + c;
      extreme_line(column, rowBytes, h, r, line, 1, takeMax, g, g + (h + 2 * r));
      for (int y = 0; y < h; ++y) column[size_t(y) * rowBytes] = line[y];
    }
  });
  delete[] lines;
  delete[] scratch;
  return 1;
}

int maximum(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  return extreme_filter(src, dst, w, h, v, true);
}

int minimum(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  return extreme_filter(src, dst, w, h, v, false);
}


int edge(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double gain = std::clamp(value_at(v, 3), 1.0, 256.0) / 256.0;
  const double threshold = std::clamp(value_at(v, 4), 0.0, 255.0);
  const double colourAmount = std::clamp(value_at(v, 5) * 0.01, 0.0, 1.0);
  auto at = [&](int x, int y, int c) -> double {
    const uint8_t* p = src + pixel_offset(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), w);
    return c < 3 ? p[c] : luma(p) * 255.0;
  };
  auto magnitude = [&](int x, int y, int c) {
    const double gx = (at(x + 1, y - 1, c) + 2.0 * at(x + 1, y, c) + at(x + 1, y + 1, c)) -
                      (at(x - 1, y - 1, c) + 2.0 * at(x - 1, y, c) + at(x - 1, y + 1, c));
    const double gy = (at(x - 1, y + 1, c) + 2.0 * at(x, y + 1, c) + at(x + 1, y + 1, c)) -
                      (at(x - 1, y - 1, c) + 2.0 * at(x, y - 1, c) + at(x + 1, y - 1, c));
    const double m = std::sqrt(gx * gx + gy * gy) * gain;
    return m < threshold ? 0.0 : m;
  };
  ParallelFor(0, h, parallel_worth(w, h), [&](int64_t yy) {
    const int y = int(yy);
    for (int x = 0; x < w; ++x) {
      const double grey = magnitude(x, y, 3);
      uint8_t* out = dst + pixel_offset(x, y, w);
      for (int c = 0; c < 3; ++c) {
        const double own = colourAmount > 0.0 ? magnitude(x, y, c) : 0.0;
        out[c] = to_byte((1.0 - colourAmount) * grey + colourAmount * own);
      }
      out[3] = src[pixel_offset(x, y, w) + 3];
    }
  });
  return 1;
}

int bump(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  double lit[kValueCount] = {};
  lit[3] = value_at(v, 3);
  lit[4] = 135.0;
  lit[5] = std::clamp(value_at(v, 4), 1.0, 51.0) * (90.0 / 51.0);
  lit[7] = 100.0;
  if (!emboss(src, dst, w, h, lit)) return 0;
  const int offset = 2 * int_value(v, 5, -25, 25);
  ParallelFor(0, h, parallel_worth(w, h), [&](int64_t y) {
    uint8_t* p = dst + pixel_offset(0, int(y), w);
    for (int x = 0; x < w; ++x, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + offset, 0, 255));
  });
  return 1;
}

double hue_channel(double p, double q, double t) {
  if (t < 0) t += 1.0;
  if (t > 1) t -= 1.0;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

int colorize(const uint8_t* src, uint8_t* dst, int w, int h, const double* v) {
  const double hue = std::fmod(std::fabs(value_at(v, 3)) / 256.0, 1.0);
  const double sat = std::clamp(value_at(v, 4) / 255.0, 0.0, 1.0);
  const double light = std::clamp((value_at(v, 5) - 127.5) / 127.5, -1.0, 1.0);
  ParallelFor(0, h, parallel_worth(w, h), [&](int y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* in = src + pixel_offset(x, y, w);
      uint8_t* out = dst + pixel_offset(x, y, w);
      double l = luma(in);
      l = light < 0 ? l * (1.0 + light) : l + (1.0 - l) * light;
      double r = l, g = l, b = l;
      if (sat > 0.0) {
        double q = l < 0.5 ? l * (1.0 + sat) : l + sat - l * sat;
        double p = 2.0 * l - q;
        r = hue_channel(p, q, hue + 1.0 / 3.0);
        g = hue_channel(p, q, hue);
        b = hue_channel(p, q, hue - 1.0 / 3.0);
      }
      out[0] = unit_to_byte(b);
      out[1] = unit_to_byte(g);
      out[2] = unit_to_byte(r);
      out[3] = in[3];
    }
  });
  return 1;
}

const EffectEntry kFilters[] = {
    {23, "emboss", emboss},
    {19, "edge", edge},
    {25, "maximum", maximum},
    {26, "minimum", minimum},
    {27, "bump", bump},
    {28, "colorize", colorize},
};

}  // namespace

const EffectEntry* filter_effects(int* count) {
  *count = int(sizeof(kFilters) / sizeof(kFilters[0]));
  return kFilters;
}

}  // namespace tvn::isl
