// Inside the texture-script library: the numbered effects, their registry
// and the small pixel tools they share. Pixels are B, G, R, A bytes, rows
// packed (width x 4 bytes).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/isl/isl.h"

namespace tvn::isl {

// One effect reads `src` and writes every pixel of `dst` (distinct buffers,
// both w x h). `v` holds its kValueCount values. It allocates whatever
// scratch it needs before writing dst and returns 0 only before touching
// dst, so a failed effect leaves no half-written picture behind. Effects
// never throw: allocation failures return 0.
using EffectFn = int (*)(const uint8_t* src, uint8_t* dst, int w, int h, const double* v);

struct EffectEntry {
  int number;
  const char* name;
  EffectFn run;
};

// Each family file keeps its own table; *count receives its length.
const EffectEntry* geometry_effects(int* count);
const EffectEntry* generator_effects(int* count);
const EffectEntry* filter_effects(int* count);

// The entry for `number` in any family, or nullptr.
const EffectEntry* find_effect(int number);

// ---- values -------------------------------------------------------------

// A value as a finite double (NaN and infinities read as 0).
inline double value_at(const double* v, int i) { return std::isfinite(v[i]) ? v[i] : 0.0; }

// A value truncated toward zero and held to lo..hi.
inline int int_value(const double* v, int i, int lo, int hi) {
  double d = std::trunc(value_at(v, i));
  if (d < lo) return lo;
  if (d > hi) return hi;
  return int(d);
}

// ---- pixels -------------------------------------------------------------

inline size_t pixel_offset(int x, int y, int w) { return (size_t(y) * size_t(w) + size_t(x)) * 4; }

inline uint8_t to_byte(double v) {  // 0..255 scale, rounded to nearest
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return uint8_t(v + 0.5);
}

inline uint8_t unit_to_byte(double v) { return to_byte(v * 255.0); }  // 0..1 scale

// How a sample outside the picture is read.
enum class Edge { kTransparent, kClamp, kWrap, kMirror };

// Integer coordinate folded into 0..n-1 by the edge rule; -1 for a
// transparent miss.
inline int64_t fold_coord(int64_t i, int n, Edge e) {
  if (i >= 0 && i < n) return i;
  switch (e) {
    case Edge::kTransparent:
      return -1;
    case Edge::kClamp:
      return i < 0 ? 0 : n - 1;
    case Edge::kWrap: {
      int64_t m = i % n;
      return m < 0 ? m + n : m;
    }
    case Edge::kMirror: {
      int64_t p = 2 * int64_t(n);
      int64_t m = i % p;
      if (m < 0) m += p;
      return m < n ? m : p - 1 - m;
    }
  }
  return -1;
}

// Bilinear sample at (sx, sy), pixel centres at integer positions; all four
// channels. Positions far outside (or not finite) read as the edge rule says.
void sample_bilinear(const uint8_t* src, int w, int h, double sx, double sy, Edge e, uint8_t* out);

// Straight copy of a w x h picture.
void copy_pixels(const uint8_t* src, uint8_t* dst, int w, int h);

// Rows worth running on several threads.
inline bool parallel_worth(int w, int h) { return int64_t(w) * h > 4096; }

}  // namespace tvn::isl
