// The effect registry over the family tables, and the sampling tools the
// effects share.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/parallel.h"
#include "core/vector_rows.h"
#include "platform/isl/effects.h"

namespace tvn::isl {

// Looks up effects by number across the three family tables, and resamples or copies whole
// pictures for the effects. For a row, each output pixel has a source position in xs and ys: a
// pixel that maps onto itself is copied, while for the others a BilinearTaps is built and its
// weighted sum is written to every picture in the set. The taps depend only on position, size and
// edge rule, so one set serves all the pictures. On x86-64 the avx2 flag picks a vector path for
// this work. The lookup returns a pointer into a family's own table, the first match in family
// order, or null.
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

// Appends up to four taps, each a byte offset and a weight, for the pixels around (sx, sy). A
// non-finite position appends none.
void BilinearTaps::init_near_edges(int w, int h, double sx, double sy, Edge e) {
  if (!std::isfinite(sx) || !std::isfinite(sy)) return;
  // Far positions only matter through the edge rule; keep the integer parts
  // well inside 64 bits.
  sx = std::clamp(sx, -1.0e12, 1.0e12);
  sy = std::clamp(sy, -1.0e12, 1.0e12);
  const double fx = whole_below(sx), fy = whole_below(sy);
  const int64_t x0 = int64_t(fx), y0 = int64_t(fy);
  // Position -1 still passes, because its right or lower neighbour is pixel 0. For sx = -0.25, x0
  // is -1 and ax is 0.75, so column 0 keeps a weight of 0.75 and column -1 is dropped below.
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

#if defined(__x86_64__)
namespace {

// Pixel `at` of every picture copied as it is.
inline void copy_own(const Pictures& p, size_t at) {
  for (int i = 0; i < p.count; ++i) {
    if (p.channels_of(i) == 1)
      p.dst[i][at] = p.src[i][at];
    else
      std::memcpy(p.dst[i] + at * 4, p.src[i] + at * 4, 4);
  }
}

}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// Needs all four taps filled, since the loop does not look at taps.count. Each tap's four bytes
// are widened to doubles, so one multiply weights all the channels of a pixel.
inline void sample4_avx2(const BilinearTaps& taps, const uint8_t* src, uint8_t* out) {
  __m256d acc = _mm256_setzero_pd();
  for (int t = 0; t < 4; ++t) {
    int32_t bytes;
    std::memcpy(&bytes, src + taps.offset[t], 4);
    const __m256d v = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
    acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(taps.weight[t]), v));
  }
  // Clamping before adding 0.5 keeps the truncated result within 0..255: a sum of 254.5 gives 255,
  // and 255 becomes 255.5, which still gives 255. The packing steps below therefore never
  // saturate.
  acc = _mm256_add_pd(_mm256_min_pd(_mm256_max_pd(acc, _mm256_setzero_pd()), _mm256_set1_pd(255.0)),
                      _mm256_set1_pd(0.5));
  const __m128i ints = _mm256_cvttpd_epi32(acc);
  const __m128i zero = _mm_setzero_si128();
  const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(ints, zero), zero));
  std::memcpy(out, &packed, 4);
}

inline void sample_pictures_avx2(const BilinearTaps& taps, const Pictures& p, size_t at) {
  for (int i = 0; i < p.count; ++i) {
    if (p.channels_of(i) == 1)
      p.dst[i][at] = taps.sample_plane(p.src[i]);
    else if (taps.count == 4)
      sample4_avx2(taps, p.src[i], p.dst[i] + at * 4);
    else
      taps.sample(p.src[i], p.dst[i] + at * 4);
  }
}

void sample_row_avx2(const Pictures& p, int w, int h, Edge e, int y, const double* xs, const double* ys) {
  const size_t row = size_t(y) * size_t(w);
  for (int x = 0; x < w; ++x) {
    // An exact match skips building taps. NaN compares unequal, so it goes on to the sampler.
    if (xs[x] == double(x) && ys[x] == double(y))
      copy_own(p, row + size_t(x));
    else
      sample_pictures_avx2(BilinearTaps(w, h, xs[x], ys[x], e), p, row + size_t(x));
  }
}

}  // namespace
#pragma GCC pop_options
#endif

// `at` is a pixel index, not a byte offset: one-channel pictures use it directly and the others
// multiply it by 4. Pass avx2 only when the processor has AVX2, as the callee is compiled for it.
void sample_pictures(const BilinearTaps& taps, const Pictures& p, size_t at, bool avx2) {
#if defined(__x86_64__)
  if (avx2) return sample_pictures_avx2(taps, p, at);
#endif
  for (int i = 0; i < p.count; ++i) {
    if (p.channels_of(i) == 1)
      p.dst[i][at] = taps.sample_plane(p.src[i]);
    else
      taps.sample(p.src[i], p.dst[i] + at * 4);
  }
}

// xs and ys hold w positions each, for output row y. Sources must not share memory with
// destinations, because taps may read pixels that were already written.
void sample_row(const Pictures& p, int w, int h, Edge e, int y, const double* xs, const double* ys, bool avx2) {
#if defined(__x86_64__)
  if (avx2) return sample_row_avx2(p, w, h, e, y, xs, ys);
#endif
  const size_t row = size_t(y) * size_t(w);
  for (int x = 0; x < w; ++x) {
    if (xs[x] == double(x) && ys[x] == double(y))
      copy_own(p, row + size_t(x));
    else
      sample_pictures(BilinearTaps(w, h, xs[x], ys[x], e), p, row + size_t(x), false);
  }
}

void copy_pixels(const uint8_t* src, uint8_t* dst, int w, int h) { copy_plane(src, dst, w, h, 4); }

void copy_plane(const uint8_t* src, uint8_t* dst, int w, int h, int channels) {
  const size_t row = size_t(w) * size_t(channels);
  // Each block copies whole rows with one memcpy, so blocks never write the same bytes. With w =
  // 100 and 4 channels, rows 20 to 29 are 4000 bytes from offset 8000.
  ParallelForBlocks(0, h, parallel_worth(w, h), [&](int64_t first, int64_t last) {
    std::memcpy(dst + row * size_t(first), src + row * size_t(first), row * size_t(last - first));
  });
}

void copy_pixels(const Pictures& pictures, int w, int h) {
  for (int i = 0; i < pictures.count; ++i) copy_plane(pictures.src[i], pictures.dst[i], w, h, pictures.channels_of(i));
}

}  // namespace tvn::isl
