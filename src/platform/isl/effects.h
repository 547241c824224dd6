// Inside the texture-script library: the numbered effects, their registry
// and the small pixel tools they share. Pixels are B, G, R, A bytes, rows
// packed (width x 4 bytes).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/isl/isl.h"

namespace tvn::isl {

// One effect reads `src` and writes every pixel of `dst` (distinct buffers,
// both w x h). `v` holds its kValueCount values. It allocates whatever
// scratch it needs before writing dst and returns 0 only before touching
// dst, so a failed effect leaves no half-written picture behind. Effects
// never throw: allocation failures return 0.
using EffectFn = int (*)(const uint8_t* src, uint8_t* dst, int w, int h, const double* v);

// Several pictures of one size run through one effect with the same values:
// pair i (src[i] -> dst[i]) gets exactly the bytes a run of its own would
// give. Effects that map every pixel to a source position compute that
// position once and sample every picture there. Those effects move every
// channel on its own, so a picture may also be a grey plane (`channels`
// 1, rows of w bytes): it gets the bytes channel 0 of a picture holding it
// would get. `channels` null: every picture has four.
struct Pictures {
  const uint8_t* const* src;
  uint8_t* const* dst;
  int count;
  const int* channels = nullptr;

  int channels_of(int i) const { return channels ? channels[i] : 4; }
};
using EffectManyFn = int (*)(const Pictures& pictures, int w, int h, const double* v);

struct EffectEntry {
  int number;
  const char* name;
  EffectFn run;
  EffectManyFn runMany = nullptr;  // the shared form, where the effect has one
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

// The taps of a bilinear sample at (sx, sy), pixel centres at integer
// positions: the byte offsets of the pixels that carry weight, with their
// weights, in the order the sum takes them (top row first, left pixel
// first). Positions far outside (or not finite) read as the edge rule says;
// no taps at all is a transparent sample. Computed once, the taps serve
// every picture of a shared run.
struct BilinearTaps {
  size_t offset[4];
  double weight[4];
  int count = 0;

  BilinearTaps(int w, int h, double sx, double sy, Edge e) {
    // Inside the picture, away from its last row and column: the four
    // pixels around the position, whatever the edge rule. Taps of weight 0
    // are kept here; each adds an exact 0 to its sum.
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
    init_near_edges(w, h, sx, sy, e);
  }
  // Positions on or past the last row or column, or outside: the edge rule
  // folds the taps, and taps of weight 0 are left out.
  void init_near_edges(int w, int h, double sx, double sy, Edge e);

  // All four channels of `src` at the taps into out.
  void sample(const uint8_t* src, uint8_t* out) const {
#if defined(__SSE2__)
    if (count == 4) return sample4_sse2(src, out);
#endif
    sample_plain(src, out);
  }

  // Channel 0 alone, from a grey plane (the taps' offsets are those of
  // four-byte pixels): the sum of the plain loop's first channel.
  uint8_t sample_plane(const uint8_t* plane) const {
    double acc = 0.0;
    for (int t = 0; t < count; ++t) acc += weight[t] * plane[offset[t] / 4];
    return to_byte(acc);
  }

  // The sum itself, one channel at a time: every weighted tap added in the
  // order of the taps, from 0.
  void sample_plain(const uint8_t* src, uint8_t* out) const {
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    for (int t = 0; t < count; ++t) {
      const uint8_t* p = src + offset[t];
      for (int c = 0; c < 4; ++c) acc[c] += weight[t] * p[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = to_byte(acc[c]);
  }

#if defined(__SSE2__)
  // Four taps, two channels a register: the same products and sums in the
  // same order as the plain loop (nothing fused), and to_byte's clamp and
  // rounding as a min, a max and a truncation of v + 0.5.
  void sample4_sse2(const uint8_t* src, uint8_t* out) const {
    const __m128i zero = _mm_setzero_si128();
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    for (int t = 0; t < 4; ++t) {
      int32_t bytes;
      std::memcpy(&bytes, src + offset[t], 4);
      const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
      const __m128d k = _mm_set1_pd(weight[t]);
      lo = _mm_add_pd(lo, _mm_mul_pd(k, _mm_cvtepi32_pd(v)));
      hi = _mm_add_pd(hi, _mm_mul_pd(k, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE))));
    }
    const __m128d top = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    lo = _mm_add_pd(_mm_min_pd(_mm_max_pd(lo, _mm_setzero_pd()), top), half);
    hi = _mm_add_pd(_mm_min_pd(_mm_max_pd(hi, _mm_setzero_pd()), top), half);
    const __m128i ints = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(ints, zero), zero));
    std::memcpy(out, &packed, 4);
  }
#endif
};

// The taps' sample of every picture of a shared run at pixel `at` (y w +
// x), into each dst. `avx2` (vec::UseAvx2(), read once by the caller) takes
// four-tap samples four channels a register, with the same products and sums
// as the plain loop.
void sample_pictures(const BilinearTaps& taps, const Pictures& pictures, size_t at, bool avx2);

// Row y of a shared remap: pixel x samples every picture at (xs[x],
// ys[x]), bilinearly under edge rule e; a pixel whose position is its own
// is copied without the interpolation. `avx2` as for sample_pictures.
void sample_row(const Pictures& pictures, int w, int h, Edge e, int y, const double* xs, const double* ys, bool avx2);

// Bilinear sample at (sx, sy); all four channels.
inline void sample_bilinear(const uint8_t* src, int w, int h, double sx, double sy, Edge e, uint8_t* out) {
  BilinearTaps(w, h, sx, sy, e).sample(src, out);
}

// Straight copy of a w x h picture, rows on the thread team.
void copy_pixels(const uint8_t* src, uint8_t* dst, int w, int h);
// The same for `channels` bytes a pixel.
void copy_plane(const uint8_t* src, uint8_t* dst, int w, int h, int channels);
// The same for every pair of a shared run.
void copy_pixels(const Pictures& pictures, int w, int h);

// Rows worth running on several threads.
inline bool parallel_worth(int w, int h) { return int64_t(w) * h > 4096; }

}  // namespace tvn::isl
