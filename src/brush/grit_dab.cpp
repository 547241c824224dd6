// The dab compositor: one square dab of ScaledSize x ScaledSize pixels per
// call, sampled from the shape through ScaleMap, with grit, opacity, paper
// texture, selection mask, colour jitter, colour pick-up from the current
// blend buffer and the mix mode, written into the paint layer (or straight
// into the current layer), or into the selection mask while the mask maker
// is on.
//
// Every dab is described once (struct Dab) and its rows are painted by one
// row routine. The routine is a template over the features a dab may use, so
// that the common dabs (no rotation, no jitter, plain mix) run a loop with
// those branches compiled out; the fully general instantiation serves every
// other dab and is the reference the specialised ones are tested against.
// Paint over, the smear, the erase, the multiply family and the separable
// effect modes also have AVX2 rows (see "Vector rows").
#include "core/parallel.h"
#include "brush/grit_dab.h"


#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "brush/brush_state.h"
#include "brush/mix_modes.h"
#include "brush/state.h"
#include "core/guard.h"
#include "core/random.h"
#include "core/state.h"
#include "mask/state.h"
#include "tolvane.h"
#include "undo/state.h"

namespace tvn {
namespace dab {
bool ForceGeneralPath = false;
bool DisableVectorRows = false;
}  // namespace dab

namespace {

using mix::u32;
constexpr u32 kFull = 0xFFFF;

// A dab runs its rows on the thread team when it has more rows than this,
// with one thread for about every kPixelsPerThread pixels (at least two, at
// most the threads the host allows).
constexpr int32_t kParallelRows = 35;
constexpr int64_t kPixelsPerThread = 2048;

inline u32 Clamp16(int64_t v) { return v < 0 ? 0u : v > 65535 ? 65535u : u32(v); }

// Jitter tables are read from a row's start position, wrapping at their end.
using JitterReader = RandTableReader;

// Everything a row needs, fixed for the whole dab.
struct Dab {
  int32_t x0, y0, ss;      // top-left corner and side of the painted square
  int32_t size, half;      // Size and Size / 2 (the rotation centre)
  int32_t maxb;            // MaxBrushSize: row stride of shape and grit
  int32_t W, H;            // page size
  const int32_t* map;      // ScaleMap
  bool identityMap;        // map[k] == k for every row and column of the dab
  bool increasingMap;      // map strictly increasing: no two columns share a shape pixel

  const uint16_t* shape;
  const uint8_t* grit;     // null: no grit test
  int32_t density;
  bool alphaScale;
  u32 alpha128;
  const uint8_t* texture;  // null: no texture
  const uint16_t* mask;    // null: mask not enabled
  bool direct;
  bool solid;

  bool rotate;
  double cosv, sinv;

  bool blending;           // colour from the blend buffer
  uint16_t* bb;
  int64_t bbStride;
  bool imageBrush;
  int32_t bpcs;            // BlendPrimaryColorStrength
  u32 pci;                 // PrimaryColorInverse
  u32 dabPremul[4];        // dab colour x BlendPrimaryColorStrength
  bool remix;
  u32 bs, bsi;             // BlendStrength and its inverse

  u32 dab[4];              // the dab colour after jitter
  int32_t pcv, plv;        // per-pixel jitter amounts (0: off)
  const uint8_t* colTab;
  uint32_t colLen;
  const uint8_t* lumTab;
  uint32_t lumLen;

  bool effect;             // mode above 33
  mix::Plain plain;
  mix::Params mp;
  bool erase;

  uint16_t* target;
  int64_t tStride;
  bool colorLocked, blobLocked;
  bool alphaWritable;
  int32_t alphaLevel;
  bool capAtMask;          // indirect dab with the mask enabled
};

// Per-pixel colour jitter: the signed offset for byte b.
inline int64_t ColourDeltaBlend(int32_t pcv, u32 b) {
  return (int64_t(pcv & ~1) - 2 * int64_t(b % u32(pcv))) * 128;
}

// Per-pixel lightness jitter of one channel, in single precision as the
// brush always computed it.
inline u32 LightnessJitter(u32 c, float f) {
  float v;
  if (f > 0.5f) {
    const float k = 2.0f * (f - 0.5f);
    v = float(c) + float(65535u - c) * k;
  } else {
    const float k = 2.0f * (0.5f - f);
    v = float(c) - float(c) * k;
  }
  // Amounts above 256 can push the factor past 1; the value stays in range.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return u32(v);
}

inline float LightnessFactor(int32_t plv, u32 b) {
  return float(int32_t(b % u32(plv)) + 128 - (plv >> 1)) * (1.0f / 256.0f);
}

// One row of a dab. The template flags say which features the dab may use;
// a feature compiled out must be off in the dab (the dispatcher ensures it).
//   kRotate   rotated sampling
//   kJitter   per-pixel colour and lightness jitter
//   kOffPage  pixels outside the page are visited (remix, jitter columns)
//   kBlend    colour from the blend buffer
//   kEffect   mix modes above 33
//   kPlain    the plain family's kind, or -1 to decide per dab
template <bool kRotate, bool kJitter, bool kOffPage, bool kBlend, bool kEffect, int kPlain>
void PaintRow(const Dab& d, int32_t r, int32_t kBegin, int32_t kEnd, uint32_t colPos, uint32_t lumPos) {
  const int32_t y = d.y0 + r;
  const int32_t rowSy = d.map[r];
  const bool rowOff = y < 0 || y >= d.H;
  uint16_t* const trow = rowOff ? nullptr : d.target + int64_t(y) * d.tStride;
  const int64_t prow = int64_t(y) * d.W;

  JitterReader col{d.colTab, d.colLen, colPos}, lum{d.lumTab, d.lumLen, lumPos};

  for (int32_t k = kBegin; k < kEnd; ++k) {
    const int32_t x = d.x0 + k;
    int32_t sx = d.map[k], sy = rowSy;
    if constexpr (kRotate) {
      if (d.rotate) {
        const int32_t u = sx - d.half, v = sy - d.half;
        const int32_t rx = d.half + int32_t(double(u) * d.cosv - double(v) * d.sinv);
        const int32_t ry = d.half + int32_t(double(v) * d.cosv + double(u) * d.sinv);
        if (rx >= 0 && rx < d.size && ry >= 0 && ry < d.size) {
          sx = rx;
          sy = ry;
        }
      }
    }
    const int64_t idx = int64_t(sy) * d.maxb + sx;
    if (d.grit && int32_t(d.grit[idx]) > d.density) continue;
    u32 c = d.shape[idx];
    if (c == 0) continue;  // stays 0 through every scaling below
    if (d.alphaScale) c = (c * d.alpha128) >> 7;

    bool off = false;
    if constexpr (kOffPage) off = rowOff || x < 0 || x >= d.W;
    u32 m = kFull;
    if (!off) {
      if (d.texture) {
        const u32 t = d.texture[prow + x];
        if (t < 0xFF) c = (t * c) >> 8;
      }
      if (d.mask) {
        m = d.mask[prow + x];
        if (d.direct && m < kFull) c = (m * c) >> 16;
      }
    }
    if (c == 0) continue;
    if (d.solid) c = kFull;

    // The paint colour.
    u32 s[4];
    uint16_t* P = nullptr;
    if (kBlend && d.blending) {
      P = d.bb + int64_t(sy) * d.bbStride + int64_t(sx) * 4;
      s[0] = P[0];
      s[1] = P[1];
      s[2] = P[2];
      s[3] = P[3];
      if (d.imageBrush && s[3] < kFull) {
        c = (c * s[3]) >> 16;
        if (c < 1) c = 1;
        s[3] = kFull;
      }
      if constexpr (kJitter) {
        if (d.pcv >= 1 && d.colTab) {
          const int64_t delta = ColourDeltaBlend(d.pcv, col.Next());
          for (int i = 0; i < 3; ++i) s[i] = Clamp16(int64_t(s[i]) + delta);
        }
        if (d.plv >= 1 && d.lumTab) {
          const float f = LightnessFactor(d.plv, lum.Next());
          for (int i = 0; i < 3; ++i) s[i] = LightnessJitter(s[i], f);
        }
      }
      if (d.bpcs != 0)
        for (int i = 0; i < 4; ++i) s[i] = (s[i] * d.pci + d.dabPremul[i]) >> 8;
    } else {
      s[0] = d.dab[0];
      s[1] = d.dab[1];
      s[2] = d.dab[2];
      s[3] = d.dab[3];
      if constexpr (kJitter) {
        if (d.pcv >= 1 && d.colTab) {
          const int64_t delta = ColourDeltaBlend(d.pcv, col.Next());
          for (int i = 0; i < 4; ++i) s[i] = Clamp16(int64_t(d.dab[i]) + delta);
        }
        if (d.plv >= 1 && d.lumTab) {
          const float f = LightnessFactor(d.plv, lum.Next());
          for (int i = 0; i < 3; ++i) s[i] = LightnessJitter(d.dab[i], f);
        }
      }
    }

    // The target, and the mix.
    uint16_t* T = off ? nullptr : trow + int64_t(x) * 4;
    u32 t[4] = {0, 0, 0, 0};
    if (T) {
      t[0] = T[0];
      t[1] = T[1];
      t[2] = T[2];
      t[3] = T[3];
    }
    const u32 dA = t[3];
    u32 o[4];
    if (kEffect && d.effect) {
      mix::MixEffect(d.mp, c, s, t, d.erase, o);
    } else if constexpr (kPlain >= 0) {
      mix::MixPlain<mix::Plain(kPlain)>(c, s, t, o);
    } else {
      mix::MixPlainAny(d.plain, c, s, t, o);
    }

    // Remix: the blend buffer takes up the canvas under it (the target as
    // the pre-tint of the effect modes left it).
    if (kBlend && d.remix) {
      if (s[3] == 0) {
        P[0] = uint16_t(t[0]);
        P[1] = uint16_t(t[1]);
        P[2] = uint16_t(t[2]);
        P[3] = uint16_t((dA * d.bsi) >> 8);
      } else if (dA == 0) {
        P[0] = uint16_t(s[0]);
        P[1] = uint16_t(s[1]);
        P[2] = uint16_t(s[2]);
        P[3] = uint16_t((s[3] * d.bs) >> 8);
      } else {
        // The "+ 1" would carry a white on white past 16 bits; it stops at
        // 0xFFFF.
        for (int i = 0; i < 3; ++i) {
          const u32 v = ((t[i] * d.bsi + s[i] * d.bs) >> 8) + 1;
          P[i] = uint16_t(v < kFull ? v : kFull);
        }
        P[3] = uint16_t((s[3] * d.bs + dA * d.bsi) >> 8);
      }
    }

    if (!T) continue;
    if (d.erase) {
      if (d.blobLocked) {
        if (dA > 0x1FFF) T[3] = uint16_t(o[3] > 0x2400 ? o[3] : 0x2400);
      } else {
        T[3] = uint16_t(o[3]);
      }
      continue;
    }
    if (!d.colorLocked) {
      T[0] = uint16_t(o[0]);
      T[1] = uint16_t(o[1]);
      T[2] = uint16_t(o[2]);
    }
    if (d.alphaWritable && (!d.blobLocked || (dA > 0x1FFF && o[3] > 0x1FFF))) {
      u32 a = d.alphaLevel >= 1 ? u32(d.alphaLevel) : o[3];
      if (d.capAtMask && a > m) a = m;
      T[3] = uint16_t(a);
    }
  }
}

using RowFn = void (*)(const Dab&, int32_t, int32_t, int32_t, uint32_t, uint32_t);

constexpr int kAnyPlain = -1;

template <bool kBlend, int kPlain>
constexpr RowFn FastRow() {
  return &PaintRow<false, false, false, kBlend, false, kPlain>;
}


// ---- Vector rows ----------------------------------------------------------------
//
// The dabs a stroke paints most, paint over with the dab colour, the smear
// of a blending brush, the erase, the multiply family and the effect modes
// that are separable in integers (screen to hard light, add, subtract), have
// AVX2 rows when the processor offers them.
// Coverage (shape, grit, Alpha, texture, mask, solid) is made eight columns
// at a time, straight from the planes when the dab samples its shape one to
// one, else column by column through ScaleMap. Paint over then mixes eight
// pixels at a time with each channel in 16-bit lanes; the smear four at a
// time, two pixels of four 32-bit channels to a register. The last one to
// three pixels of a row go through the scalar row. The results are those of
// the scalar rows bit for bit: the same products and shifts, and the one
// division (paint over's by the new alpha) is an exact integer quotient made
// from a single-precision estimate and one correction by the remainder.

#if defined(__x86_64__)

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return have;
}

// AVX2 with the fused multiply-add that comes with it on every processor
// that has it.
#define TVN_AVX2 __attribute__((target("avx2,fma")))

// Coverage and mask value of eight columns from k on, as the scalar rows
// compute them (coverage 0 where the pixel is skipped), for a dab that
// samples its shape one to one.
TVN_AVX2 inline void Coverage8(const Dab& d, int64_t srow, int64_t prow, int32_t k, __m256i* cov, __m256i* msk) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ff = _mm256_set1_epi32(0xFF), ffff = _mm256_set1_epi32(0xFFFF);
  const int64_t idx = srow + k, at = prow + k;
  __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d.shape + idx)));
  if (d.grit) {
    const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.grit + idx)));
    c = _mm256_andnot_si256(_mm256_cmpgt_epi32(g, _mm256_set1_epi32(d.density)), c);
  }
  if (d.alphaScale) c = _mm256_srli_epi32(_mm256_mullo_epi32(c, _mm256_set1_epi32(int32_t(d.alpha128))), 7);
  if (d.texture) {
    const __m256i t = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.texture + at)));
    c = _mm256_blendv_epi8(c, _mm256_srli_epi32(_mm256_mullo_epi32(t, c), 8), _mm256_cmpgt_epi32(ff, t));
  }
  __m256i m = ffff;
  if (d.mask) {
    m = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d.mask + at)));
    if (d.direct)
      c = _mm256_blendv_epi8(c, _mm256_srli_epi32(_mm256_mullo_epi32(m, c), 16), _mm256_cmpgt_epi32(ffff, m));
  }
  if (d.solid) c = _mm256_andnot_si256(_mm256_cmpeq_epi32(c, zero), ffff);
  *cov = c;
  *msk = m;
}

// The same for n <= 8 columns from k through ScaleMap, one at a time; the
// lanes past n are 0.
TVN_AVX2 inline void CoverageMapped(const Dab& d, int64_t srow, int64_t prow, int32_t k, int32_t n, __m256i* cov,
                                    __m256i* msk) {
  alignas(32) uint32_t c8[8] = {}, m8[8] = {};
  for (int32_t i = 0; i < n; ++i) {
    const int64_t idx = srow + d.map[k + i], at = prow + k + i;
    u32 c = 0, m = kFull;
    if (!d.grit || int32_t(d.grit[idx]) <= d.density) {
      c = d.shape[idx];
      if (d.alphaScale) c = (c * d.alpha128) >> 7;
      if (d.texture && d.texture[at] < 0xFF) c = (u32(d.texture[at]) * c) >> 8;
      if (d.mask) {
        m = d.mask[at];
        if (d.direct && m < kFull) c = (m * c) >> 16;
      }
      if (c != 0 && d.solid) c = kFull;
    }
    c8[i] = c;
    m8[i] = m;
  }
  *cov = _mm256_load_si256(reinterpret_cast<const __m256i*>(c8));
  *msk = _mm256_load_si256(reinterpret_cast<const __m256i*>(m8));
}

// Coverage and mask of the n <= 8 columns from k on, by the planes when the
// dab samples one to one and the group is whole, else through ScaleMap.
TVN_AVX2 inline void CoverageGroup(const Dab& d, int64_t srow, int64_t prow, int32_t k, int32_t n, __m256i* cov,
                                   __m256i* msk) {
  if (d.identityMap && n == 8)
    Coverage8(d, srow, prow, k, cov, msk);
  else
    CoverageMapped(d, srow, prow, k, n, cov, msk);
}

// Runs quad(k, cov, msk, base) over columns k0..k1-1 (a multiple of 4 apart)
// four at a time: cov and msk hold eight columns, the quad is lanes base to
// base + 3 of them.
template <class Quad>
TVN_AVX2 inline void ForEachQuad(const Dab& d, int32_t r, int32_t k0, int32_t k1, Quad&& quad) {
  const int64_t srow = int64_t(d.map[r]) * d.maxb;
  const int64_t prow = int64_t(d.y0 + r) * d.W + d.x0;
  for (int32_t k = k0; k < k1; k += 8) {
    __m256i cov, msk;
    CoverageGroup(d, srow, prow, k, std::min(8, k1 - k), &cov, &msk);
    quad(k, cov, msk, 0);
    if (k + 4 < k1) quad(k + 4, cov, msk, 4);
  }
}

// Runs group(k, c, m) over the whole groups of sixteen columns from k0 on
// (up to k1) of row r, for a dab that samples its shape one to one: the
// coverage and mask of each as sixteen 16-bit lanes, groups without coverage
// skipped. Returns the first column left over.
// The target row kPrefetchRows below is asked of memory first: a stroke's
// dab lands mostly on pixels no recent dab touched, its rows a page row
// apart, farther than the processor looks ahead by itself.
constexpr int32_t kPrefetchRows = 16;
template <class Group>
TVN_AVX2 inline int32_t ForEachGroup16(const Dab& d, int32_t r, int32_t k0, int32_t k1, Group&& group) {
  if (r + kPrefetchRows < d.ss && d.y0 + r + kPrefetchRows < d.H) {
    const char* ahead = reinterpret_cast<const char*>(d.target + int64_t(d.y0 + r + kPrefetchRows) * d.tStride +
                                                      int64_t(d.x0 + k0) * 4);
    const int64_t bytes = int64_t(k1 - k0) * 8;
    for (int64_t b = 0; b < bytes; b += 64) __builtin_prefetch(ahead + b, 1, 3);
    __builtin_prefetch(ahead + bytes - 1, 1, 3);
    // The page's mask and texture planes lie as far apart row to row.
    const int64_t at = int64_t(d.y0 + r + kPrefetchRows) * d.W + d.x0 + k0;
    if (d.mask) {
      const char* m = reinterpret_cast<const char*>(d.mask + at);
      for (int64_t b = 0; b < bytes / 4; b += 64) __builtin_prefetch(m + b, 0, 3);
      __builtin_prefetch(m + bytes / 4 - 1, 0, 3);
    }
    if (d.texture) {
      const char* t = reinterpret_cast<const char*>(d.texture + at);
      for (int64_t b = 0; b < bytes / 8; b += 64) __builtin_prefetch(t + b, 0, 3);
      __builtin_prefetch(t + bytes / 8 - 1, 0, 3);
    }
  }
  const int64_t srow = int64_t(d.map[r]) * d.maxb;
  const int64_t prow = int64_t(d.y0 + r) * d.W + d.x0;
  int32_t k = k0;
  for (; k + 16 <= k1; k += 16) {
    __m256i c0, m0, c1, m1;
    Coverage8(d, srow, prow, k, &c0, &m0);
    Coverage8(d, srow, prow, k + 8, &c1, &m1);
    const __m256i c = _mm256_permute4x64_epi64(_mm256_packus_epi32(c0, c1), 0xD8);
    if (_mm256_testz_si256(c, c)) continue;
    group(k, c, _mm256_permute4x64_epi64(_mm256_packus_epi32(m0, m1), 0xD8));
  }
  return k;
}

// The write of two target pixels: colour and alpha lanes of `out` where the
// rules let them through, the old values elsewhere.
struct WriteRules {
  __m256i colourOk;   // all ones unless ColorLocked
  __m256i alphaOk;    // all ones when alpha may be written at all
  bool blob;
  bool level;         // AlphaLevel replaces the alpha
  __m256i levelValue;
  bool cap;           // indirect dab with the mask: alpha at most the mask

  TVN_AVX2 explicit WriteRules(const Dab& d) {
    colourOk = d.colorLocked ? _mm256_setzero_si256() : _mm256_set1_epi32(-1);
    alphaOk = d.alphaWritable ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    blob = d.blobLocked;
    level = d.alphaLevel >= 1;
    levelValue = _mm256_set1_epi32(d.alphaLevel);
    cap = d.capAtMask;
  }

  // D: old pixels; O: new colour with its alpha lane the new alpha oA;
  // nz: lanes of painted pixels; m: mask values per pixel.
  TVN_AVX2 __m256i Apply(__m256i D, __m256i O, __m256i nz, __m256i m, __m256i alphaLanes) const {
    const __m256i ffff = _mm256_set1_epi32(0xFFFF);
    const __m256i dA = _mm256_shuffle_epi32(D, 0xFF), oA = _mm256_shuffle_epi32(O, 0xFF);
    __m256i awr = _mm256_and_si256(nz, alphaOk);
    if (blob) {
      const __m256i lim = _mm256_set1_epi32(0x1FFF);
      awr = _mm256_and_si256(awr, _mm256_and_si256(_mm256_cmpgt_epi32(dA, lim), _mm256_cmpgt_epi32(oA, lim)));
    }
    __m256i a = level ? levelValue : oA;
    if (cap) a = _mm256_min_epu32(a, m);
    a = _mm256_and_si256(a, ffff);  // stored as 16 bits
    const __m256i value = _mm256_blendv_epi8(O, a, alphaLanes);
    const __m256i wr = _mm256_blendv_epi8(_mm256_and_si256(nz, colourOk), awr, alphaLanes);
    return _mm256_blendv_epi8(D, value, wr);
  }
};

// Two pixels' channels as 32-bit lanes, and back.
TVN_AVX2 inline __m256i Widen(__m128i two) { return _mm256_cvtepu16_epi32(two); }
TVN_AVX2 inline __m256i Narrow(__m256i p01, __m256i p23) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(p01, p23), 0xD8);
}

// Lane selectors: one of four columns per pixel, spread over its channels.
struct Spread {
  __m256i pair[2];  // columns base, base + 1 and base + 2, base + 3
  __m256i lanes;    // lanes base..base + 3 of an eight-column register
  TVN_AVX2 explicit Spread(int base) {
    pair[0] = _mm256_setr_epi32(base, base, base, base, base + 1, base + 1, base + 1, base + 1);
    pair[1] = _mm256_setr_epi32(base + 2, base + 2, base + 2, base + 2, base + 3, base + 3, base + 3, base + 3);
    lanes = base ? _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1) : _mm256_setr_epi32(-1, -1, -1, -1, 0, 0, 0, 0);
  }
};

// Paint over works on eight or sixteen pixels at a time with each channel in
// 16-bit lanes; Lanes8 and Lanes16 give it the operations on 128- and
// 256-bit registers. The pixels stay in row order in the lanes.

// The division by the new alpha works in single precision on eight lanes of
// 32 bits. A 16-bit value v becomes a float without a conversion: as the low
// half of a word whose high half is 0x4B00 it is the float 2^23 + v, and
// 2^23 less is v. The lanes are in whatever order the caller's unpacking
// leaves them; divisor and numerator must share it.
TVN_AVX2 inline __m256 MagicToFloat(__m256i w) {
  return _mm256_sub_ps(_mm256_castsi256_ps(w), _mm256_set1_ps(8388608.0f));
}
constexpr int16_t kFloatHigh = 0x4B00;

// Per lane: the reciprocal (65536 + 2^-4) / div, biased up by 2^-20 so that
// the estimate below never falls short of the true quotient, and div / 65536.
// The reciprocal is the processor's 12-bit estimate refined by one Newton
// step (relative error about 2^-22, well inside the bias), which pipelines
// where a division would hold every channel up.
struct RecipF {
  __m256 inv, divs;
};
TVN_AVX2 inline RecipF MakeRecipF(__m256i divWords) {
  const __m256 div = MagicToFloat(divWords);
  const __m256 r0 = _mm256_rcp_ps(div);
  const __m256 r1 = _mm256_fmadd_ps(r0, _mm256_fnmadd_ps(div, r0, _mm256_set1_ps(1.0f)), r0);
  return {_mm256_mul_ps(r1, _mm256_set1_ps(65536.0625f)), _mm256_mul_ps(div, _mm256_set1_ps(1.0f / 65536.0f))};
}

// floor((hi << 16) / div) for eight lanes, as 32-bit lanes (the 16-bit pack
// that follows saturates it to 0xFFFF).
// Paint over's numerator hi stays at most one above its divisor (hi is the
// new colour times the new alpha, less rounding), so the quotient x is
// below 2^17 + 2^16. The biased estimate lies in [x, x + 1/4): its floor is
// floor(x) or one more. hi - q * div / 65536 is the remainder / 65536, a
// multiple of 2^-16 below 2 in magnitude, which a fused multiply-add gives
// exactly; it is negative just when q is one too many.
TVN_AVX2 inline __m256i QuotientF(__m256i hiWords, const RecipF& r) {
  const __m256 h = MagicToFloat(hiWords);
  const __m256 q = _mm256_floor_ps(_mm256_mul_ps(h, r.inv));
  const __m256 rem = _mm256_fnmadd_ps(q, r.divs, h);
  return _mm256_add_epi32(_mm256_cvttps_epi32(q), _mm256_castps_si256(_mm256_cmp_ps(rem, _mm256_setzero_ps(), _CMP_LT_OQ)));
}

// Eight 16-bit lanes in order as magic words in order.
TVN_AVX2 inline __m256i MagicWords8(__m128i v) {
  return _mm256_or_si256(_mm256_cvtepu16_epi32(v), _mm256_set1_epi32(int32_t(kFloatHigh) << 16));
}

struct Lanes8 {
  using V = __m128i;
  struct Planes {
    V c[4];  // R, G, B, A
  };
  using Recip = RecipF;
  TVN_AVX2 static V Set1(u32 v) { return _mm_set1_epi16(int16_t(v)); }
  TVN_AVX2 static V Zero() { return _mm_setzero_si128(); }
  TVN_AVX2 static V MulHi(V a, V b) { return _mm_mulhi_epu16(a, b); }
  TVN_AVX2 static V Add(V a, V b) { return _mm_add_epi16(a, b); }
  TVN_AVX2 static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  TVN_AVX2 static V And(V a, V b) { return _mm_and_si128(a, b); }
  TVN_AVX2 static V Eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  TVN_AVX2 static V Blend(V a, V b, V mask) { return _mm_blendv_epi8(a, b, mask); }
  TVN_AVX2 static V MinU(V a, V b) { return _mm_min_epu16(a, b); }
  TVN_AVX2 static V MaxU(V a, V b) { return _mm_max_epu16(a, b); }
  TVN_AVX2 static bool AllZero(V a) { return _mm_testz_si128(a, a); }
  TVN_AVX2 static bool AllOnes(V a) { return _mm_testc_si128(a, _mm_set1_epi32(-1)); }
  TVN_AVX2 static V Pack(__m256i a) {
    return _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  }
  TVN_AVX2 static Recip MakeRecip(V oA) { return MakeRecipF(MagicWords8(_mm_max_epu16(oA, _mm_set1_epi16(1)))); }
  TVN_AVX2 static V Quotient(V hi, const Recip& r) { return Pack(QuotientF(MagicWords8(hi), r)); }
  TVN_AVX2 static Planes Load(const uint16_t* T) {
    const V x0 = _mm_loadu_si128(reinterpret_cast<const V*>(T));
    const V x1 = _mm_loadu_si128(reinterpret_cast<const V*>(T + 8));
    const V x2 = _mm_loadu_si128(reinterpret_cast<const V*>(T + 16));
    const V x3 = _mm_loadu_si128(reinterpret_cast<const V*>(T + 24));
    return Transpose(x0, x1, x2, x3);
  }
  // Pixels 0-1, 2-3, 4-5, 6-7 (R, G, B, A each) to R, G, B and A planes.
  TVN_AVX2 static Planes Transpose(V x0, V x1, V x2, V x3) {
    const V t0 = _mm_unpacklo_epi16(x0, x1), t1 = _mm_unpackhi_epi16(x0, x1);
    const V t2 = _mm_unpacklo_epi16(x2, x3), t3 = _mm_unpackhi_epi16(x2, x3);
    const V u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const V u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    return {{_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2), _mm_unpacklo_epi64(u1, u3),
             _mm_unpackhi_epi64(u1, u3)}};
  }
  TVN_AVX2 static void Store(uint16_t* T, const Planes& p) {
    const V u0 = _mm_unpacklo_epi16(p.c[0], p.c[1]), u1 = _mm_unpackhi_epi16(p.c[0], p.c[1]);
    const V u2 = _mm_unpacklo_epi16(p.c[2], p.c[3]), u3 = _mm_unpackhi_epi16(p.c[2], p.c[3]);
    _mm_storeu_si128(reinterpret_cast<V*>(T), _mm_unpacklo_epi32(u0, u2));
    _mm_storeu_si128(reinterpret_cast<V*>(T + 8), _mm_unpackhi_epi32(u0, u2));
    _mm_storeu_si128(reinterpret_cast<V*>(T + 16), _mm_unpacklo_epi32(u1, u3));
    _mm_storeu_si128(reinterpret_cast<V*>(T + 24), _mm_unpackhi_epi32(u1, u3));
  }
};

struct Lanes16 {
  using V = __m256i;
  struct Planes {
    V c[4];  // R, G, B, A
  };
  struct Recip {
    RecipF half[2];  // pixels 0-3 and 8-11, 4-7 and 12-15 (as the 16-bit unpacks take them)
  };
  TVN_AVX2 static V Set1(u32 v) { return _mm256_set1_epi16(int16_t(v)); }
  TVN_AVX2 static V Zero() { return _mm256_setzero_si256(); }
  TVN_AVX2 static V MulHi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  TVN_AVX2 static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
  TVN_AVX2 static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  TVN_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
  TVN_AVX2 static V Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  TVN_AVX2 static V Blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
  TVN_AVX2 static V MinU(V a, V b) { return _mm256_min_epu16(a, b); }
  TVN_AVX2 static V MaxU(V a, V b) { return _mm256_max_epu16(a, b); }
  TVN_AVX2 static bool AllZero(V a) { return _mm256_testz_si256(a, a); }
  TVN_AVX2 static bool AllOnes(V a) { return _mm256_testc_si256(a, _mm256_set1_epi32(-1)); }
  // Two registers of eight 32-bit lanes (pixels 0-7, 8-15) to sixteen
  // 16-bit lanes in order.
  TVN_AVX2 static V Pack(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
  }
  // Each 128-bit half unpacked on its own: pixels 0-3 and 8-11 in the low
  // words, 4-7 and 12-15 in the high ones, which the in-half 32-to-16-bit
  // pack puts back in order.
  TVN_AVX2 static Recip MakeRecip(V oA) {
    const V div = _mm256_max_epu16(oA, _mm256_set1_epi16(1)), high = _mm256_set1_epi16(kFloatHigh);
    return {{MakeRecipF(_mm256_unpacklo_epi16(div, high)), MakeRecipF(_mm256_unpackhi_epi16(div, high))}};
  }
  TVN_AVX2 static V Quotient(V hi, const Recip& r) {
    const V high = _mm256_set1_epi16(kFloatHigh);
    return _mm256_packus_epi32(QuotientF(_mm256_unpacklo_epi16(hi, high), r.half[0]),
                               QuotientF(_mm256_unpackhi_epi16(hi, high), r.half[1]));
  }
  // The 128-bit transposition in both halves, on pixels 0-7 in the low
  // halves and 8-15 in the high ones.
  TVN_AVX2 static Planes Load(const uint16_t* T) {
    const V x0 = _mm256_loadu_si256(reinterpret_cast<const V*>(T));
    const V x1 = _mm256_loadu_si256(reinterpret_cast<const V*>(T + 16));
    const V x2 = _mm256_loadu_si256(reinterpret_cast<const V*>(T + 32));
    const V x3 = _mm256_loadu_si256(reinterpret_cast<const V*>(T + 48));
    const V y0 = _mm256_permute2x128_si256(x0, x2, 0x20), y1 = _mm256_permute2x128_si256(x0, x2, 0x31);
    const V y2 = _mm256_permute2x128_si256(x1, x3, 0x20), y3 = _mm256_permute2x128_si256(x1, x3, 0x31);
    const V t0 = _mm256_unpacklo_epi16(y0, y1), t1 = _mm256_unpackhi_epi16(y0, y1);
    const V t2 = _mm256_unpacklo_epi16(y2, y3), t3 = _mm256_unpackhi_epi16(y2, y3);
    const V u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
    const V u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
    return {{_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2), _mm256_unpacklo_epi64(u1, u3),
             _mm256_unpackhi_epi64(u1, u3)}};
  }
  TVN_AVX2 static void Store(uint16_t* T, const Planes& p) {
    const V u0 = _mm256_unpacklo_epi16(p.c[0], p.c[1]), u1 = _mm256_unpackhi_epi16(p.c[0], p.c[1]);
    const V u2 = _mm256_unpacklo_epi16(p.c[2], p.c[3]), u3 = _mm256_unpackhi_epi16(p.c[2], p.c[3]);
    const V z0 = _mm256_unpacklo_epi32(u0, u2), z1 = _mm256_unpackhi_epi32(u0, u2);
    const V z2 = _mm256_unpacklo_epi32(u1, u3), z3 = _mm256_unpackhi_epi32(u1, u3);
    _mm256_storeu_si256(reinterpret_cast<V*>(T), _mm256_permute2x128_si256(z0, z1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(T + 16), _mm256_permute2x128_si256(z2, z3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(T + 32), _mm256_permute2x128_si256(z0, z1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<V*>(T + 48), _mm256_permute2x128_si256(z2, z3, 0x31));
  }
};

// What paint over needs for every group of a dab.
template <class L>
struct PaintOverConsts {
  using V = typename L::V;
  V zero, ones, sC[4], colourOk, alphaOk, level, above;
  bool useLevel, blob, cap;
  TVN_AVX2 explicit PaintOverConsts(const Dab& d) {
    zero = L::Zero();
    ones = L::Eq(zero, zero);
    for (int i = 0; i < 4; ++i) sC[i] = L::Set1(d.dab[i]);
    colourOk = d.colorLocked ? zero : ones;
    alphaOk = d.alphaWritable ? ones : zero;
    // The alpha a level writes: kept to 16 bits, or capped at the mask first.
    level = L::Set1(d.capAtMask ? std::min<u32>(u32(d.alphaLevel), kFull) : u32(d.alphaLevel));
    above = L::Set1(0x2000);
    useLevel = d.alphaLevel >= 1;
    blob = d.blobLocked;
    cap = d.capAtMask;
  }
};

// The alpha plane the write rules leave: the new alpha oA (or AlphaLevel,
// capped at the mask m for an indirect dab) where the pixel is painted (nz)
// and alpha may be written (with BlobLocked only where both alphas are above
// 0x1FFF), the old alpha dA elsewhere.
template <class L>
TVN_AVX2 inline typename L::V PlanarAlpha(const PaintOverConsts<L>& k, typename L::V dA, typename L::V oA,
                                          typename L::V nz, typename L::V m) {
  using V = typename L::V;
  V alphaWr = L::And(nz, k.alphaOk);
  if (k.blob) {
    const V dOk = L::Eq(L::MaxU(dA, k.above), dA), oOk = L::Eq(L::MaxU(oA, k.above), oA);
    alphaWr = L::And(alphaWr, L::And(dOk, oOk));
  }
  V av = k.useLevel ? k.level : oA;
  if (k.cap) av = L::MinU(av, m);
  return L::Blend(dA, av, alphaWr);
}

// Paint over of one group of pixels: coverage c and mask m per pixel, the
// target planes D, the new planes returned. The products the scalar rows
// shift right by 16 are the high halves of 16-bit products here.
template <class L>
TVN_AVX2 inline typename L::Planes PaintOverGroup(const PaintOverConsts<L>& k, typename L::V c, typename L::V m,
                                                 const typename L::Planes& D) {
  using V = typename L::V;
  const V dA = D.c[3];
  const V a = L::MulHi(c, k.sC[3]);
  const V na = L::Xor(a, k.ones);
  const V clear = L::Eq(dA, k.zero);
  // Over a clear pixel the paint colour and alpha a.
  const V oA = L::Blend(L::Add(L::MulHi(L::Xor(dA, k.ones), a), dA), a, clear);
  // Painting over opaque paint every new alpha is full, and the quotient
  // (hi << 16) / 0xFFFF, saturated to 16 bits, is hi itself: no division.
  const bool opaque = L::AllOnes(oA);
  const typename L::Recip recip = opaque ? typename L::Recip{} : L::MakeRecip(oA);
  const V nz = L::Xor(L::Eq(c, k.zero), k.ones);
  const V colourWr = L::And(nz, k.colourOk);
  typename L::Planes O;
  for (int i = 0; i < 3; ++i) {
    const V S = L::MulHi(a, k.sC[i]);
    const V Dp = L::MulHi(D.c[i], dA);
    const V hi = L::Add(L::MulHi(na, Dp), S);
    const V o = L::Blend(opaque ? hi : L::Quotient(hi, recip), k.sC[i], clear);
    O.c[i] = L::Blend(D.c[i], o, colourWr);
  }
  O.c[3] = PlanarAlpha<L>(k, dA, oA, nz, m);
  return O;
}

// Paint over with the dab colour, columns k0..k1-1 (a multiple of 4 apart):
// sixteen pixels at a time while the dab samples its shape one to one, else
// and at the end of a row eight (or four).
TVN_AVX2 void PaintOverRowsAvx2(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1) {
  const PaintOverConsts<Lanes8> k8(d);
  const PaintOverConsts<Lanes16> k16(d);
  for (int32_t r = r0; r < r1; ++r) {
    uint16_t* const trow = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0) * 4;
    const int64_t srow = int64_t(d.map[r]) * d.maxb;
    const int64_t prow = int64_t(d.y0 + r) * d.W + d.x0;
    int32_t k = k0;
    if (d.identityMap)
      k = ForEachGroup16(d, r, k0, k1, [&](int32_t kg, __m256i c, __m256i m) TVN_AVX2 {
        uint16_t* T = trow + int64_t(kg) * 4;
        Lanes16::Store(T, PaintOverGroup<Lanes16>(k16, c, m, Lanes16::Load(T)));
      });
    for (; k < k1; k += 8) {
      const int32_t n = std::min(8, k1 - k);
      __m256i cov32, msk32;
      CoverageGroup(d, srow, prow, k, n, &cov32, &msk32);
      const __m128i c = Lanes8::Pack(cov32);
      if (Lanes8::AllZero(c)) continue;
      uint16_t* T = trow + int64_t(k) * 4;
      if (n == 8) {
        Lanes8::Store(T, PaintOverGroup<Lanes8>(k8, c, Lanes8::Pack(msk32), Lanes8::Load(T)));
      } else {
        // A group of four at the end of the row: the other four lanes stay.
        alignas(16) uint16_t part[32] = {};
        std::memcpy(part, T, size_t(n) * 8);
        Lanes8::Store(part, PaintOverGroup<Lanes8>(k8, c, Lanes8::Pack(msk32), Lanes8::Load(part)));
        std::memcpy(T, part, size_t(n) * 8);
      }
    }
  }
}

// 16-bit lane arithmetic of the smear on sixteen pixels at a time.
// floor((floor(a * x / 256) + floor(b * y / 256)) / 256) of 16-bit a, x, b,
// y whose result fits 16 bits: each product as its high and low halves, the
// high halves summed whole and the low halves' carry added.
TVN_AVX2 inline __m256i SmearBlend16(__m256i a, __m256i x, __m256i b, __m256i y) {
  const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(a, x), _mm256_mulhi_epu16(b, y));
  const __m256i lo =
      _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(a, x), 8), _mm256_srli_epi16(_mm256_mullo_epi16(b, y), 8));
  return _mm256_add_epi16(hi, _mm256_srli_epi16(lo, 8));
}
// floor((a * x + b * y) / 256) for a + b <= 256 (the result fits 16 bits):
// the low halves' sum, which may pass 16 bits, halved first without a carry.
TVN_AVX2 inline __m256i Weigh256x16(__m256i a, __m256i x, __m256i b, __m256i y) {
  const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(a, x), _mm256_mulhi_epu16(b, y));
  const __m256i la = _mm256_mullo_epi16(a, x), lb = _mm256_mullo_epi16(b, y);
  const __m256i half = _mm256_add_epi16(_mm256_and_si256(la, lb), _mm256_srli_epi16(_mm256_xor_si256(la, lb), 1));
  return _mm256_add_epi16(_mm256_slli_epi16(hi, 8), _mm256_srli_epi16(half, 7));
}

// The smear of sixteen pixels (coverage c, mask m) from buffer pixels at P
// onto the target at T, with the buffer's take-up when remixing: the rows
// of SmearRowsAvx2 where the dab samples one to one, paints the buffer's
// colour as it stands (no image brush, no primary colour) and its
// BlendStrength and inverse are at most 256 together.
TVN_AVX2 inline void SmearGroup16(const Dab& d, const PaintOverConsts<Lanes16>& k, __m256i c, __m256i m, uint16_t* T,
                                  uint16_t* P) {
  using L = Lanes16;
  const L::Planes D = L::Load(T), S = L::Load(P);
  const __m256i zero = k.zero, ones = k.ones;
  const __m256i dA = D.c[3], sA = S.c[3];
  const __m256i nz = L::Xor(L::Eq(c, zero), ones);
  const __m256i ci = _mm256_sub_epi16(zero, c);  // 0x10000 - c for every painted pixel
  const __m256i clear = L::Eq(dA, zero), noPaint = L::Eq(sA, zero);
  const __m256i oA = L::Blend(SmearBlend16(ci, dA, c, sA), L::MulHi(c, sA), clear);
  const __m256i colourWr = L::And(nz, k.colourOk);
  L::Planes O;
  for (int i = 0; i < 3; ++i) {
    __m256i o = L::Blend(SmearBlend16(ci, D.c[i], c, S.c[i]), D.c[i], noPaint);
    o = L::Blend(o, S.c[i], clear);
    O.c[i] = L::Blend(D.c[i], o, colourWr);
  }
  O.c[3] = PlanarAlpha<L>(k, dA, oA, nz, m);
  L::Store(T, O);
  if (!d.remix) return;
  const __m256i bs = L::Set1(d.bs), bsi = L::Set1(d.bsi), one = L::Set1(1);
  L::Planes B;
  for (int i = 0; i < 3; ++i) {
    __m256i v = _mm256_adds_epu16(Weigh256x16(D.c[i], bsi, S.c[i], bs), one);  // the "+ 1" stops at 0xFFFF
    v = L::Blend(v, S.c[i], clear);
    B.c[i] = L::Blend(S.c[i], L::Blend(v, D.c[i], noPaint), nz);
  }
  B.c[3] = L::Blend(sA, Weigh256x16(sA, bs, dA, bsi), nz);
  L::Store(P, B);
}

// The smear: colour from the blend buffer, columns k0..k1-1 (a multiple of 4
// apart), with the buffer's take-up of the canvas when remixing.
TVN_AVX2 void SmearRowsAvx2(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i ffff = _mm256_set1_epi32(0xFFFF), full = _mm256_set1_epi32(0x10000);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i pci = _mm256_set1_epi32(int32_t(d.pci));
  const __m256i premul =
      _mm256_setr_epi32(int32_t(d.dabPremul[0]), int32_t(d.dabPremul[1]), int32_t(d.dabPremul[2]),
                        int32_t(d.dabPremul[3]), int32_t(d.dabPremul[0]), int32_t(d.dabPremul[1]),
                        int32_t(d.dabPremul[2]), int32_t(d.dabPremul[3]));
  const __m256i bs = _mm256_set1_epi32(int32_t(d.bs)), bsi = _mm256_set1_epi32(int32_t(d.bsi));
  const Spread spread[2] = {Spread(0), Spread(4)};
  const WriteRules rules(d);

  const bool planar = d.identityMap && !d.imageBrush && d.bpcs == 0 && d.bs <= 256 && d.bsi <= 256 - d.bs;
  const PaintOverConsts<Lanes16> k16(d);
  for (int32_t r = r0; r < r1; ++r) {
    uint16_t* const trow = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0) * 4;
    uint16_t* const brow = d.bb + int64_t(d.map[r]) * d.bbStride;
    int32_t kq = k0;  // the columns from here on go four at a time
    if (planar)
      kq = ForEachGroup16(d, r, k0, k1, [&](int32_t kg, __m256i c, __m256i m) TVN_AVX2 {
        SmearGroup16(d, k16, c, m, trow + int64_t(kg) * 4, brow + int64_t(kg) * 4);
      });
    ForEachQuad(d, r, kq, k1, [&](int32_t k, __m256i cov, __m256i msk, int base) TVN_AVX2 {
      const Spread& sp = spread[base != 0];
      if (_mm256_testz_si256(cov, sp.lanes)) return;
      uint16_t* T = trow + int64_t(k) * 4;
      // The four buffer pixels: in place when the columns sample the shape one
      // to one, else gathered and put back.
      alignas(32) uint64_t gathered[4];
      uint16_t* P;
      if (d.identityMap) {
        P = brow + int64_t(k) * 4;
      } else {
        for (int i = 0; i < 4; ++i) std::memcpy(&gathered[i], brow + int64_t(d.map[k + i]) * 4, 8);
        P = reinterpret_cast<uint16_t*>(gathered);
      }
      const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T));
      const __m256i oldP = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
      __m256i out[2], outP[2] = {zero, zero};
      for (int h = 0; h < 2; ++h) {
        __m256i c = _mm256_permutevar8x32_epi32(cov, sp.pair[h]);
        const __m256i m = _mm256_permutevar8x32_epi32(msk, sp.pair[h]);
        const __m256i nz = _mm256_xor_si256(_mm256_cmpeq_epi32(c, zero), _mm256_set1_epi32(-1));
        const __m256i P0 = Widen(h ? _mm256_extracti128_si256(oldP, 1) : _mm256_castsi256_si128(oldP));
        __m256i S = P0;
        if (d.imageBrush) {
          // The buffer's alpha scales the coverage (at least 1) and becomes full.
          const __m256i bA = _mm256_shuffle_epi32(S, 0xFF);
          const __m256i lt = _mm256_cmpgt_epi32(ffff, bA);
          const __m256i scaled = _mm256_max_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(c, bA), 16), one);
          c = _mm256_blendv_epi8(c, scaled, lt);
          S = _mm256_blendv_epi8(S, ffff, _mm256_and_si256(lt, alphaLanes));
        }
        if (d.bpcs != 0) S = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(S, pci), premul), 8);
        const __m256i sA = _mm256_shuffle_epi32(S, 0xFF);
        const __m256i D = Widen(h ? _mm256_extracti128_si256(old, 1) : _mm256_castsi256_si128(old));
        const __m256i dA = _mm256_shuffle_epi32(D, 0xFF);
        const __m256i clear = _mm256_cmpeq_epi32(dA, zero), noPaint = _mm256_cmpeq_epi32(sA, zero);
        // Alpha lane of X: the smeared alpha; colour lanes: the smeared colour.
        const __m256i ci = _mm256_sub_epi32(full, c);
        const __m256i X = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(ci, D), 8),
                                                             _mm256_srli_epi32(_mm256_mullo_epi32(c, S), 8)),
                                            8);
        __m256i o = _mm256_blendv_epi8(X, D, _mm256_andnot_si256(alphaLanes, noPaint));
        const __m256i overClear = _mm256_blendv_epi8(S, _mm256_srli_epi32(_mm256_mullo_epi32(c, sA), 16), alphaLanes);
        o = _mm256_blendv_epi8(o, overClear, clear);
        out[h] = rules.Apply(D, o, nz, m, alphaLanes);
        if (d.remix) {
          const __m256i Y =
              _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(D, bsi), _mm256_mullo_epi32(S, bs)), 8);
          __m256i p = _mm256_min_epu32(_mm256_add_epi32(Y, one), ffff);
          p = _mm256_blendv_epi8(p, S, clear);
          p = _mm256_blendv_epi8(p, D, noPaint);
          p = _mm256_and_si256(_mm256_blendv_epi8(p, Y, alphaLanes), ffff);
          outP[h] = _mm256_blendv_epi8(P0, p, nz);
        }
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(T), Narrow(out[0], out[1]));
      if (d.remix) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), Narrow(outP[0], outP[1]));
        if (!d.identityMap)
          for (int i = 0; i < 4; ++i) std::memcpy(brow + int64_t(d.map[k + i]) * 4, &gathered[i], 8);
      }
    });
  }
}

// The erase with the dab colour: only alpha is written, eight pixels at a
// time in 32-bit lanes, columns k0..k1-1 (a multiple of 4 apart). Over a
// clear pixel the new alpha is (c * dab alpha) >> 16, else
// ((0xFFFF - c) * alpha) >> 16; with BlobLocked only pixels whose alpha is
// above 0x1FFF change, and to no less than 0x2400. The products wrap in 32
// bits exactly as the scalar row's unsigned arithmetic does.
TVN_AVX2 void EraseRowsAvx2(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1) {
  const __m256i zero = _mm256_setzero_si256(), ffff = _mm256_set1_epi32(0xFFFF);
  const __m256i sA = _mm256_set1_epi32(int32_t(d.dab[3]));
  const __m256i blobLimit = _mm256_set1_epi32(0x1FFF), blobFloor = _mm256_set1_epi32(0x2400);
  for (int32_t r = r0; r < r1; ++r) {
    uint16_t* const trow = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0) * 4;
    const int64_t srow = int64_t(d.map[r]) * d.maxb;
    const int64_t prow = int64_t(d.y0 + r) * d.W + d.x0;
    for (int32_t k = k0; k < k1; k += 8) {
      const int32_t n = std::min(8, k1 - k);
      __m256i c, m;
      CoverageGroup(d, srow, prow, k, n, &c, &m);
      if (_mm256_testz_si256(c, c)) continue;
      uint16_t* T = trow + int64_t(k) * 4;
      alignas(16) uint16_t part[32] = {};
      uint16_t* P = T;
      if (n < 8) {
        std::memcpy(part, T, size_t(n) * 8);
        P = part;
      }
      Lanes8::Planes px = Lanes8::Load(P);
      const __m256i dA = _mm256_cvtepu16_epi32(px.c[3]);
      const __m256i overClear = _mm256_srli_epi32(_mm256_mullo_epi32(c, sA), 16);
      const __m256i erased = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, c), dA), 16);
      __m256i a = _mm256_blendv_epi8(erased, overClear, _mm256_cmpeq_epi32(dA, zero));
      __m256i write = _mm256_xor_si256(_mm256_cmpeq_epi32(c, zero), _mm256_set1_epi32(-1));
      if (d.blobLocked) {
        write = _mm256_and_si256(write, _mm256_cmpgt_epi32(dA, blobLimit));
        a = _mm256_max_epu32(a, blobFloor);
      }
      a = _mm256_and_si256(a, ffff);  // stored as 16 bits
      px.c[3] = Lanes8::Pack(_mm256_blendv_epi8(dA, a, write));
      Lanes8::Store(P, px);
      if (n < 8) std::memcpy(T, part, size_t(n) * 8);
    }
  }
}

// floor(n / 65535) of eight unsigned lanes: (n * 0x80008001) >> 47 in 64
// bits, exact for every 32-bit n.
TVN_AVX2 inline __m256i Div65535(__m256i n) {
  const __m256i k = _mm256_set1_epi32(int32_t(0x80008001u));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, k), 47);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), k), 47);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// floor(n / d) of four unsigned 32-bit lanes by divisors 1..65535, through
// double: the quotient of two exact values, correctly rounded, never reaches
// the next whole number (its fraction is at least 1 / d away from it).
TVN_AVX2 inline __m128i DivU32x4(__m128i n, __m128i d) {
  const __m256d half = _mm256_set1_pd(2147483648.0);
  const __m128i sign = _mm_set1_epi32(int32_t(0x80000000u));
  const __m256d nd = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(n, sign)), half);
  const __m256d q = _mm256_floor_pd(_mm256_div_pd(nd, _mm256_cvtepi32_pd(d)));
  return _mm_xor_si128(_mm256_cvttpd_epi32(_mm256_sub_pd(q, half)), sign);
}
TVN_AVX2 inline __m256i DivU32(__m256i n, __m256i d) {
  return _mm256_set_m128i(DivU32x4(_mm256_extracti128_si256(n, 1), _mm256_extracti128_si256(d, 1)),
                          DivU32x4(_mm256_castsi256_si128(n), _mm256_castsi256_si128(d)));
}

// Rows r0..r1-1, columns k0..k1-1 (a multiple of 4 apart) of a dab painting
// the dab colour, four pixels at a time as two pairs of four 32-bit lanes:
// mix(c, D, dA) gives a pair's new channels from its coverage c and target
// D (each spread over the pixel's lanes) and the target alphas dA; the write
// rules then let them through.
// lead(r, trow) (when given) paints the start of row r its own way and
// returns the column the pairs take over from.
struct NoLead {
  int32_t k0;
  int32_t operator()(int32_t, uint16_t*) const { return k0; }
};
template <class Mix, class Lead = NoLead>
TVN_AVX2 inline void ForEachTargetPair(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1, Mix&& mix,
                                       Lead&& lead = NoLead{0}) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const Spread spread[2] = {Spread(0), Spread(4)};
  const WriteRules rules(d);
  for (int32_t r = r0; r < r1; ++r) {
    uint16_t* const trow = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0) * 4;
    const int32_t kq = std::is_same_v<std::decay_t<Lead>, NoLead> ? k0 : lead(r, trow);
    ForEachQuad(d, r, kq, k1, [&](int32_t k, __m256i cov, __m256i msk, int base) TVN_AVX2 {
      const Spread& sp = spread[base != 0];
      if (_mm256_testz_si256(cov, sp.lanes)) return;
      uint16_t* T = trow + int64_t(k) * 4;
      const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T));
      __m256i out[2];
      for (int h = 0; h < 2; ++h) {
        const __m256i c = _mm256_permutevar8x32_epi32(cov, sp.pair[h]);
        const __m256i m = _mm256_permutevar8x32_epi32(msk, sp.pair[h]);
        const __m256i nz = _mm256_xor_si256(_mm256_cmpeq_epi32(c, zero), _mm256_set1_epi32(-1));
        const __m256i D = Widen(h ? _mm256_extracti128_si256(old, 1) : _mm256_castsi256_si128(old));
        const __m256i dA = _mm256_shuffle_epi32(D, 0xFF);
        out[h] = rules.Apply(D, mix(c, D, dA), nz, m, alphaLanes);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(T), Narrow(out[0], out[1]));
    });
  }
}

// floor(x * y / 65535) of 16-bit lanes: with x * y = 65536 H + L it is H,
// plus one where H + L reaches 65535 (H + L stays below twice that).
TVN_AVX2 inline __m256i Q16(__m256i x, __m256i y) {
  const __m256i h = _mm256_mulhi_epu16(x, y), l = _mm256_mullo_epi16(x, y);
  const __m256i notH = _mm256_xor_si256(h, _mm256_set1_epi32(-1));
  return _mm256_sub_epi16(h, _mm256_cmpeq_epi16(_mm256_max_epu16(l, notH), l));
}

// floor(sum * 65535 / div) mod 2^16 for eight lanes of magic words (see
// MagicToFloat), sum at most div + 1: q = floor(sum * 65536 / div) and its
// remainder r as QuotientF finds them, then q less one for each multiple
// of div that sum - r takes away (none, one or two).
TVN_AVX2 inline __m256i Quotient65535F(__m256i sumWords, const RecipF& r) {
  const __m256 h = MagicToFloat(sumWords);
  __m256 q = _mm256_floor_ps(_mm256_mul_ps(h, r.inv));
  __m256 rem = _mm256_fnmadd_ps(q, r.divs, h);  // remainder / 65536
  const __m256 neg = _mm256_cmp_ps(rem, _mm256_setzero_ps(), _CMP_LT_OQ);
  const __m256 oneF = _mm256_set1_ps(1.0f), div = _mm256_mul_ps(r.divs, _mm256_set1_ps(65536.0f));
  q = _mm256_sub_ps(q, _mm256_and_ps(neg, oneF));
  rem = _mm256_add_ps(rem, _mm256_and_ps(neg, r.divs));
  const __m256 t = _mm256_fmsub_ps(rem, _mm256_set1_ps(65536.0f), h);  // r - sum, exact
  q = _mm256_sub_ps(q, _mm256_and_ps(_mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_LT_OQ), oneF));
  q = _mm256_sub_ps(q, _mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(t, div), _mm256_setzero_ps(), _CMP_LT_OQ), oneF));
  return _mm256_and_si256(_mm256_cvttps_epi32(q), _mm256_set1_epi32(0xFFFF));
}

// The multiply family on sixteen pixels (coverage c, mask m) at T in 16-bit
// lanes, the rule of MultiplyRowsAvx2. Every term fits 16 bits: the new
// alpha oA is at least dA + a - a dA / 65535 - 1 and the sum at most 65535
// (dA + a - a dA / 65535) / 65535, so the sum is at most oA + 1 and at most
// 65535, and sum * 0xFFFF never wraps.
TVN_AVX2 inline void MultiplyGroup16(const PaintOverConsts<Lanes16>& k, __m256i c, __m256i m, uint16_t* T) {
  using L = Lanes16;
  const L::Planes D = L::Load(T);
  const __m256i zero = k.zero, ones = k.ones;
  const __m256i dA = D.c[3], notDA = L::Xor(dA, ones);
  const __m256i nz = L::Xor(L::Eq(c, zero), ones), clear = L::Eq(dA, zero);
  const __m256i a = Q16(c, k.sC[3]), notA = L::Xor(a, ones);
  const __m256i oA = _mm256_add_epi16(Q16(notDA, a), dA);
  // Over opaque paint sum * 0xFFFF / 0xFFFF is the sum itself.
  const bool opaque = L::AllOnes(oA);
  const L::Recip recip = opaque ? L::Recip{} : L::MakeRecip(oA);
  const __m256i high = _mm256_set1_epi16(kFloatHigh);
  const __m256i colourWr = L::And(nz, k.colourOk);
  L::Planes O;
  for (int i = 0; i < 3; ++i) {
    const __m256i S = L::MulHi(a, k.sC[i]), Dp = L::MulHi(D.c[i], dA);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(Q16(notA, Dp), Q16(notDA, S)), Q16(Dp, S));
    const __m256i o =
        opaque ? sum
               : _mm256_packus_epi32(Quotient65535F(_mm256_unpacklo_epi16(sum, high), recip.half[0]),
                                     Quotient65535F(_mm256_unpackhi_epi16(sum, high), recip.half[1]));
    O.c[i] = L::Blend(D.c[i], L::Blend(o, k.sC[i], clear), colourWr);
  }
  O.c[3] = PlanarAlpha<L>(k, dA, L::Blend(oA, L::MulHi(c, k.sC[3]), clear), nz, m);
  L::Store(T, O);
}

// The multiply family with the dab colour, columns k0..k1-1 (a multiple of
// 4 apart), four pixels at a time as the smear takes them:
//   a  = (c * sA) / 65535,  oA = ((0xFFFF - dA) * a) / 65535 + dA,
//   o  = ((0xFFFF - a) * D / 65535 + (0xFFFF - dA) * S / 65535 + D * S / 65535) * 0xFFFF / oA
// with S = (a * s) >> 16 and D = (d * dA) >> 16, the sum's product wrapping in
// 32 bits and the stored colour its low 16 bits, as in the scalar row; over
// a clear pixel the dab colour with alpha (c * sA) >> 16.
TVN_AVX2 void MultiplyRowsAvx2(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1) {
  const __m256i zero = _mm256_setzero_si256(), ffff = _mm256_set1_epi32(0xFFFF);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i sv = _mm256_setr_epi32(int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]),
                                       int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]));
  const __m256i sA = _mm256_set1_epi32(int32_t(d.dab[3]));
  const PaintOverConsts<Lanes16> k16(d);
  ForEachTargetPair(d, r0, r1, k0, k1, [&](__m256i c, __m256i D, __m256i dA) TVN_AVX2 {
    const __m256i a = Div65535(_mm256_mullo_epi32(c, sA));
    const __m256i oA = _mm256_add_epi32(Div65535(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, dA), a)), dA);
    const __m256i S = _mm256_srli_epi32(_mm256_mullo_epi32(a, sv), 16);
    const __m256i Dp = _mm256_srli_epi32(_mm256_mullo_epi32(D, dA), 16);
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(Div65535(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, a), Dp)),
                         Div65535(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, dA), S))),
        Div65535(_mm256_mullo_epi32(Dp, S)));
    const __m256i colour = _mm256_and_si256(DivU32(_mm256_mullo_epi32(sum, ffff), oA), ffff);
    const __m256i o = _mm256_blendv_epi8(colour, oA, alphaLanes);
    const __m256i overClear = _mm256_blendv_epi8(sv, _mm256_srli_epi32(_mm256_mullo_epi32(c, sA), 16), alphaLanes);
    return _mm256_blendv_epi8(o, overClear, _mm256_cmpeq_epi32(dA, zero));
  }, [&](int32_t r, uint16_t* trow) TVN_AVX2 {
    // Sixteen pixels at a time in 16-bit lanes where the dab samples one to one.
    if (!d.identityMap) return k0;
    return ForEachGroup16(d, r, k0, k1, [&](int32_t kg, __m256i c, __m256i m) TVN_AVX2 {
      MultiplyGroup16(k16, c, m, trow + int64_t(kg) * 4);
    });
  });
}

// One channel of the separable effect modes on 32-bit lanes, as
// mix::Separable computes it: the same unsigned 32-bit products (the low
// halves of the lane products), shifts and unsigned comparisons.
template <int kMode>
TVN_AVX2 inline __m256i SeparableLanes(__m256i s, __m256i d) {
  const __m256i ffff = _mm256_set1_epi32(0xFFFF);
  const auto inverseProduct = [&](int shift) TVN_AVX2 {
    return _mm256_sub_epi32(
        ffff, _mm256_srl_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, s), _mm256_sub_epi32(ffff, d)),
                               _mm_cvtsi32_si128(shift)));
  };
  if constexpr (kMode == 34) {  // screen
    return inverseProduct(16);
  } else if constexpr (kMode == 35) {  // darken
    return _mm256_min_epu32(s, d);
  } else if constexpr (kMode == 36) {  // lighten
    return _mm256_max_epu32(s, d);
  } else if constexpr (kMode == 37) {  // difference
    return _mm256_sub_epi32(_mm256_max_epu32(s, d), _mm256_min_epu32(s, d));
  } else if constexpr (kMode == 38) {  // negation
    return _mm256_sub_epi32(ffff, _mm256_abs_epi32(_mm256_sub_epi32(_mm256_sub_epi32(ffff, d), s)));
  } else if constexpr (kMode == 39) {  // exclusion
    return _mm256_sub_epi32(_mm256_add_epi32(s, d), _mm256_srli_epi32(_mm256_mullo_epi32(s, d), 15));
  } else if constexpr (kMode == 40 || kMode == 41) {  // overlay keys on the target, hard light on the paint
    const __m256i key = kMode == 40 ? d : s;
    const __m256i low = _mm256_srli_epi32(_mm256_mullo_epi32(s, d), 15);
    return _mm256_blendv_epi8(inverseProduct(15), low, _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7FFF), key));
  } else if constexpr (kMode == 47) {  // add
    return _mm256_min_epu32(_mm256_add_epi32(s, d), ffff);
  } else {  // 48, subtract
    static_assert(kMode == 48);
    return _mm256_sub_epi32(_mm256_max_epu32(_mm256_add_epi32(s, d), ffff), ffff);
  }
}

// SeparableLanes on sixteen 16-bit lanes. Every mode's result and the
// products it shifts fit 16 bits (0xFFFF - x is ~x), so the lanes wrap only
// where the 32-bit arithmetic would come back into range.
template <int kMode>
TVN_AVX2 inline __m256i SeparableLanes16(__m256i s, __m256i d) {
  const __m256i ones = _mm256_set1_epi32(-1);
  const auto inv = [&](__m256i v) TVN_AVX2 { return _mm256_xor_si256(v, ones); };
  // (x * y) >> 15 from the product's halves.
  const auto product15 = [&](__m256i x, __m256i y) TVN_AVX2 {
    return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(x, y), 1),
                           _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 15));
  };
  if constexpr (kMode == 34) {
    return inv(_mm256_mulhi_epu16(inv(s), inv(d)));
  } else if constexpr (kMode == 35) {
    return _mm256_min_epu16(s, d);
  } else if constexpr (kMode == 36) {
    return _mm256_max_epu16(s, d);
  } else if constexpr (kMode == 37) {
    return _mm256_sub_epi16(_mm256_max_epu16(s, d), _mm256_min_epu16(s, d));
  } else if constexpr (kMode == 38) {  // 0xFFFF - |(0xFFFF - d) - s|
    return inv(_mm256_sub_epi16(_mm256_max_epu16(inv(d), s), _mm256_min_epu16(inv(d), s)));
  } else if constexpr (kMode == 39) {
    return _mm256_sub_epi16(_mm256_add_epi16(s, d), product15(s, d));
  } else if constexpr (kMode == 40 || kMode == 41) {
    const __m256i key = kMode == 40 ? d : s;
    const __m256i below = _mm256_cmpeq_epi16(_mm256_min_epu16(key, _mm256_set1_epi16(0x7FFE)), key);
    return _mm256_blendv_epi8(inv(product15(inv(s), inv(d))), product15(s, d), below);
  } else if constexpr (kMode == 47) {
    return _mm256_adds_epu16(s, d);
  } else {
    static_assert(kMode == 48);
    return _mm256_subs_epu16(s, inv(d));  // s + d - 0xFFFF, at least 0
  }
}

// What the effect rows need for every sixteen-pixel group: the paint's
// share of the MixValue weighting, (W * s) >> 4, split into its part above
// and below 16 per channel, and MixValue.
struct EffectConsts16 {
  __m256i shareHigh[3], shareLow[3], value;
  TVN_AVX2 explicit EffectConsts16(const Dab& d) {
    for (int i = 0; i < 3; ++i) {
      const u32 share = (u32(d.mp.inverse) * d.dab[i]) >> 4;
      shareHigh[i] = _mm256_set1_epi16(int16_t(share >> 4));
      shareLow[i] = _mm256_set1_epi16(int16_t(share & 15));
    }
    value = _mm256_set1_epi16(int16_t(d.mp.value));
  }
};

// The separable effect modes on sixteen pixels (coverage c, mask m) at T,
// the steps of EffectRowsAvx2 in 16-bit lanes, for MixValue and its inverse
// at most 256 together.
template <int kMode>
TVN_AVX2 inline void EffectGroup16(const PaintOverConsts<Lanes16>& k, const EffectConsts16& e, __m256i c, __m256i m,
                                   uint16_t* T) {
  using L = Lanes16;
  const L::Planes D = L::Load(T);
  const __m256i zero = k.zero, ones = k.ones;
  const __m256i dA = D.c[3], sA = k.sC[3];
  const __m256i nz = L::Xor(L::Eq(c, zero), ones);
  const __m256i ci = _mm256_sub_epi16(zero, c);  // 0x10000 - c for every painted pixel
  const __m256i clear = L::Eq(dA, zero), opaque = L::Eq(dA, ones), partial = L::Xor(L::Eq(c, ones), ones);
  const __m256i t = L::MulHi(L::Xor(dA, ones), c);
  const __m256i t3 = _mm256_adds_epu16(_mm256_adds_epu16(t, t), t);
  const __m256i colourWr = L::And(nz, k.colourOk);
  L::Planes O;
  for (int i = 0; i < 3; ++i) {
    const __m256i s = k.sC[i];
    __m256i U = L::Blend(SmearBlend16(L::Xor(t3, ones), D.c[i], t3, s), D.c[i], opaque);
    U = L::Blend(U, s, clear);
    const __m256i x = SeparableLanes16<kMode>(s, U);
    // (share + ((V * x) >> 4)) >> 4 with (V * x) >> 4 as its high half * 4096
    // plus the low half >> 4.
    const __m256i low = _mm256_srli_epi16(_mm256_add_epi16(e.shareLow[i], _mm256_srli_epi16(_mm256_mullo_epi16(e.value, x), 4)), 4);
    __m256i o = _mm256_add_epi16(_mm256_add_epi16(e.shareHigh[i], _mm256_slli_epi16(_mm256_mulhi_epu16(e.value, x), 8)), low);
    o = L::Blend(o, _mm256_adds_epu16(SmearBlend16(c, o, ci, U), _mm256_set1_epi16(1)), partial);
    O.c[i] = L::Blend(D.c[i], o, colourWr);
  }
  const __m256i oA = L::Blend(sA, SmearBlend16(sA, c, ci, dA), partial);
  O.c[3] = PlanarAlpha<L>(k, dA, oA, nz, m);
  L::Store(T, O);
}

// The separable effect modes with the dab colour, columns k0..k1-1 (a
// multiple of 4 apart), four pixels at a time as the multiply takes them,
// in the three steps of mix::MixEffect: the pre-tint of a partly
// transparent target toward the paint, the mode weighted by MixValue, and
// partial coverage blending back toward the tinted target.
template <int kMode>
TVN_AVX2 void EffectRowsAvx2(const Dab& d, int32_t r0, int32_t r1, int32_t k0, int32_t k1) {
  const __m256i zero = _mm256_setzero_si256(), ffff = _mm256_set1_epi32(0xFFFF);
  const __m256i full = _mm256_set1_epi32(0x10000), one = _mm256_set1_epi32(1);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i sv = _mm256_setr_epi32(int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]),
                                       int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]));
  const __m256i sA = _mm256_set1_epi32(int32_t(d.dab[3]));
  // The paint's share of the MixValue weighting, the same for every pixel.
  const __m256i paintShare = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(d.mp.inverse), sv), 4);
  const __m256i V = _mm256_set1_epi32(d.mp.value);
  const bool planar = d.identityMap && d.mp.value >= 0 && d.mp.inverse >= 0 && d.mp.value + d.mp.inverse <= 256;
  const PaintOverConsts<Lanes16> k16(d);
  const EffectConsts16 e16(d);
  ForEachTargetPair(d, r0, r1, k0, k1, [&](__m256i c, __m256i D, __m256i dA) TVN_AVX2 {
    // The target the mode sees: the paint over a clear pixel, tinted
    // toward it over a partly transparent one; its alpha lane is dA.
    const __m256i t = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, dA), c), 16);
    const __m256i t3 = _mm256_min_epu32(_mm256_mullo_epi32(t, _mm256_set1_epi32(3)), ffff);
    const __m256i tinted = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, t3), D), 8),
                         _mm256_srli_epi32(_mm256_mullo_epi32(t3, sv), 8)),
        8);
    __m256i U = _mm256_blendv_epi8(tinted, D, _mm256_cmpeq_epi32(dA, ffff));
    U = _mm256_blendv_epi8(U, sv, _mm256_cmpeq_epi32(dA, zero));
    U = _mm256_blendv_epi8(U, D, alphaLanes);
    const __m256i x = SeparableLanes<kMode>(sv, U);
    __m256i o = _mm256_srli_epi32(_mm256_add_epi32(paintShare, _mm256_srli_epi32(_mm256_mullo_epi32(V, x), 4)), 4);
    o = _mm256_blendv_epi8(o, sA, alphaLanes);
    // Partial coverage: colour lanes toward U with the "+ 1" stopped at
    // 0xFFFF, the alpha lane (the paint's alpha) toward dA.
    const __m256i ci = _mm256_sub_epi32(full, c);
    const __m256i back = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(c, o), 8), _mm256_srli_epi32(_mm256_mullo_epi32(ci, U), 8)),
        8);
    const __m256i backColour = _mm256_min_epu32(_mm256_add_epi32(back, one), ffff);
    const __m256i partial = _mm256_blendv_epi8(backColour, back, alphaLanes);
    o = _mm256_blendv_epi8(o, partial, _mm256_cmpgt_epi32(ffff, c));
    return o;
  }, [&](int32_t r, uint16_t* trow) TVN_AVX2 {
    // Sixteen pixels at a time in 16-bit lanes where the dab samples one to one.
    if (!planar) return k0;
    return ForEachGroup16(d, r, k0, k1, [&](int32_t kg, __m256i c, __m256i m) TVN_AVX2 {
      EffectGroup16<kMode>(k16, e16, c, m, trow + int64_t(kg) * 4);
    });
  });
}

enum class VectorKind { PaintOver, Smear, Erase, Multiply, Effect };

// Rows r0..r1-1 through the vector routine, the last pixels of each row
// through the scalar one. kMode: the effect mode of VectorKind::Effect.
template <VectorKind kKind, int kMode = 0>
void VectorRows(const Dab& d, int32_t r0, int32_t r1, int32_t kBegin, int32_t kEnd) {
  if (kEnd <= kBegin || r1 <= r0) return;  // the dab lies beside the page
  const int32_t kVec = kBegin + ((kEnd - kBegin) & ~3);
  if (kVec > kBegin) {
    if constexpr (kKind == VectorKind::Smear)
      SmearRowsAvx2(d, r0, r1, kBegin, kVec);
    else if constexpr (kKind == VectorKind::Erase)
      EraseRowsAvx2(d, r0, r1, kBegin, kVec);
    else if constexpr (kKind == VectorKind::Multiply)
      MultiplyRowsAvx2(d, r0, r1, kBegin, kVec);
    else if constexpr (kKind == VectorKind::Effect)
      EffectRowsAvx2<kMode>(d, r0, r1, kBegin, kVec);
    else
      PaintOverRowsAvx2(d, r0, r1, kBegin, kVec);
  }
  if (kVec < kEnd) {
    constexpr bool kSmear = kKind == VectorKind::Smear, kEffect = kKind == VectorKind::Effect;
    constexpr int kPlain = kSmear                             ? int(mix::Plain::Smear)
                           : kKind == VectorKind::Erase    ? int(mix::Plain::Erase)
                           : kKind == VectorKind::Multiply ? int(mix::Plain::Multiply)
                           : kEffect                       ? kAnyPlain
                                                           : int(mix::Plain::PaintOver);
    for (int32_t r = r0; r < r1; ++r)
      PaintRow<false, false, false, kSmear, kEffect, kPlain>(d, r, kVec, kEnd, 0, 0);
  }
}

// The vector rows of an effect mode that has them (the separable modes
// with plain integer arithmetic), else null.
using EffectRowsFn = void (*)(const Dab&, int32_t, int32_t, int32_t, int32_t);
EffectRowsFn EffectVectorRows(int32_t mode) {
  switch (mode) {
    case 34: return &VectorRows<VectorKind::Effect, 34>;
    case 35: return &VectorRows<VectorKind::Effect, 35>;
    case 36: return &VectorRows<VectorKind::Effect, 36>;
    case 37: return &VectorRows<VectorKind::Effect, 37>;
    case 38: return &VectorRows<VectorKind::Effect, 38>;
    case 39: return &VectorRows<VectorKind::Effect, 39>;
    case 40: return &VectorRows<VectorKind::Effect, 40>;
    case 41: return &VectorRows<VectorKind::Effect, 41>;
    case 47: return &VectorRows<VectorKind::Effect, 47>;
    case 48: return &VectorRows<VectorKind::Effect, 48>;
    default: return nullptr;
  }
}

#endif  // __x86_64__

using RowsFn = void (*)(const Dab&, int32_t, int32_t, int32_t, int32_t);

// The vector routine for a dab that has one (see ChooseRow), else null.
RowsFn ChooseVectorRows(const Dab& d, bool offPage) {
#if defined(__x86_64__)
  const bool jitter = (d.pcv >= 1 && d.colTab) || (d.plv >= 1 && d.lumTab);
  if (dab::ForceGeneralPath || dab::DisableVectorRows || d.rotate || jitter || offPage || !d.increasingMap ||
      !HaveAvx2())
    return nullptr;
  // The vector rows hold coverage in 16 bits: Alpha scales it down, never up.
  if (d.alphaScale && d.alpha128 > 128) return nullptr;
  if (d.effect) return !d.erase && !d.blending ? EffectVectorRows(d.mp.mode) : nullptr;
  if (d.erase) return !d.blending && d.plain == mix::Plain::Erase ? &VectorRows<VectorKind::Erase> : nullptr;
  if (d.blending && d.plain == mix::Plain::Smear) return &VectorRows<VectorKind::Smear>;
  if (!d.blending && d.plain == mix::Plain::PaintOver) return &VectorRows<VectorKind::PaintOver>;
  if (!d.blending && d.plain == mix::Plain::Multiply) return &VectorRows<VectorKind::Multiply>;
#endif
  return nullptr;
}

// The row routine for a dab: a specialised one when the dab needs none of
// rotation, jitter, off-page pixels and the effect modes, else the general.
RowFn ChooseRow(const Dab& d, bool offPage) {
  const bool jitter = (d.pcv >= 1 && d.colTab) || (d.plv >= 1 && d.lumTab);
  if (dab::ForceGeneralPath || d.rotate || jitter || offPage || d.effect)
    return &PaintRow<true, true, true, true, true, kAnyPlain>;
  using mix::Plain;
  if (d.blending) {
    switch (d.plain) {
      case Plain::Smear: return FastRow<true, int(Plain::Smear)>();
      case Plain::Erase: return FastRow<true, int(Plain::Erase)>();
      case Plain::PaintOver: return FastRow<true, int(Plain::PaintOver)>();
      case Plain::Multiply: return FastRow<true, int(Plain::Multiply)>();
    }
  }
  switch (d.plain) {
    case Plain::Erase: return FastRow<false, int(Plain::Erase)>();
    case Plain::PaintOver: return FastRow<false, int(Plain::PaintOver)>();
    case Plain::Multiply: return FastRow<false, int(Plain::Multiply)>();
    case Plain::Smear: break;  // only while blending
  }
  return &PaintRow<true, true, true, true, true, kAnyPlain>;
}

// The target of a dab: the paint layer when it exists, else the current
// layer; either must cover the page.
LayerRecord* DabTarget() {
  LayerRecord* L = PaintLayer.pixels ? &PaintLayer : CurrentWithPixels();
  if (!L || L->width != PageWidth || L->height != PageHeight || L->stride < int64_t(PageWidth) * 4) return nullptr;
  return L;
}

// The shape and the brush buffers can serve a dab of the current Size.
bool BrushReady() {
  return ShapePlane && MaxBrushSize > 0 && Size >= 1 && Size <= MaxBrushSize && ScaledSize >= 1 &&
         ScaledSize <= kMaxScaleMap && PageWidth > 0 && PageHeight > 0;
}

// The current blend buffer when a dab may paint from it.
uint16_t* UsableBlendBuffer() {
  const LayerRecord* B = CurrentBlendBuffer;
  if (!B || !B->pixels || B->width < Size || B->height < Size || B->stride < int64_t(Size) * 4) return nullptr;
  return B->pixels;
}

// Start of a row's run through a jitter table: rand() mod MaxBrushSize,
// kept inside the table (it may have been made for another brush size).
uint32_t JitterStart(uint32_t length) {
  const uint32_t p = uint32_t(Rand() % MaxBrushSize);
  return length ? p % length : 0;
}

void GrowDirtyRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DirtyRect.x0 = std::min(DirtyRect.x0, x0);
  DirtyRect.y0 = std::min(DirtyRect.y0, y0);
  DirtyRect.x1 = std::max(DirtyRect.x1, x1);
  DirtyRect.y1 = std::max(DirtyRect.y1, y1);
}

void ClearOneDabSwitches() {
  TempDisableBlend = 0;
  MaskMakerOn = 0;
  EraseModeOn = 0;
}

// Dab centres the host could mean; beyond them the corner arithmetic of a
// 32-bit page would overflow.
constexpr int32_t kMaxCentre = 1 << 30;
bool CentreUsable(int32_t x, int32_t y) {
  return x >= -kMaxCentre && x <= kMaxCentre && y >= -kMaxCentre && y <= kMaxCentre;
}

void PaintDab(int32_t x, int32_t y) {
  if (!BrushReady() || !CentreUsable(x, y)) return;
  LayerRecord* target = DabTarget();
  if (!target) return;

  Dab d{};
  d.ss = ScaledSize;
  d.x0 = x - ScaledSize / 2;
  d.y0 = y - ScaledSize / 2;
  const int32_t x1 = d.x0 + ScaledSize, y1 = d.y0 + ScaledSize;
  d.size = Size;
  d.half = Size / 2;
  d.maxb = MaxBrushSize;
  d.W = PageWidth;
  d.H = PageHeight;
  d.map = ScaleMap;
  d.identityMap = true;
  d.increasingMap = true;
  for (int32_t k = 0; k < ScaledSize; ++k) {
    d.identityMap = d.identityMap && ScaleMap[k] == k;
    if (k > 0) d.increasingMap = d.increasingMap && ScaleMap[k] > ScaleMap[k - 1];
  }
  d.shape = ShapePlane;
  d.target = target->pixels;
  d.tStride = target->stride;

  // A dab that paints from the blend buffer needs one; without it there is
  // no paint colour, and the dab paints nothing.
  d.blending = BlendStrength != 0 && !TempDisableBlend;
  uint16_t* bb = d.blending ? UsableBlendBuffer() : nullptr;
  if (d.blending && !bb) return;
  d.bb = bb;
  d.bbStride = bb ? CurrentBlendBuffer->stride : 0;
  d.erase = EraseModeOn != 0;
  d.direct = d.blending || d.erase || !PaintLayer.pixels;

  // The dab colour, with its per-dab jitter.
  int64_t dabColour[4] = {Color[0], Color[1], Color[2], Color[3]};
  if (ColorVary >= 1) {
    const int64_t r = Rand() % ColorVary;
    const int64_t delta = (int64_t(ColorVary / 2) - r) * 256;
    for (int64_t& v : dabColour) v += delta;
  }
  for (int i = 0; i < 4; ++i) d.dab[i] = Clamp16(dabColour[i]);
  if (d.erase) {
    d.dab[0] = d.dab[1] = d.dab[2] = kFull;
    d.dab[3] = 0;
  }

  if (GritSize != 0 && GritCountdown < 1) PickGritPattern();
  d.grit = GritSize != 0 ? CurrentGritPattern() : nullptr;
  d.density = DensityLevel;

  d.bpcs = BlendPrimaryColorStrength;
  d.pci = u32(PrimaryColorInverse);
  if (d.bpcs != 0)
    for (int i = 0; i < 4; ++i) d.dabPremul[i] = d.dab[i] * u32(d.bpcs);

  const bool edge = d.x0 < 0 || d.y0 < 0 || x1 >= PageWidth || y1 >= PageHeight;
  GrowDirtyRect(d.x0, d.y0, x1, y1);
  if (PaintLayer.pixels) {
    LayerRecord& P = PaintLayer;
    P.x0 = std::min(P.x0, d.x0);
    P.y0 = std::min(P.y0, d.y0);
    P.x1 = std::max(P.x1, x1);
    P.y1 = std::max(P.y1, y1);
    if (edge) {
      P.x0 = std::clamp(P.x0, 0, PageWidth);
      P.x1 = std::clamp(P.x1, 0, PageWidth);
      P.y0 = std::clamp(P.y0, 0, PageHeight);
      P.y1 = std::clamp(P.y1, 0, PageHeight);
    }
  }

  d.alphaScale = Alpha < 100;
  d.alpha128 = u32(Alpha128);
  d.texture = TexturePlane;
  d.mask = (MaskEnabled && MaskPlane) ? MaskPlane : nullptr;
  d.solid = SolidBrushMode != 0;
  d.rotate = RotateBrushMode == 1;
  d.cosv = RotateCos;
  d.sinv = RotateSin;
  d.imageBrush = ImageBrushMode != 0;
  d.remix = d.blending && BlendRemix != 0;
  d.bs = u32(BlendStrength);
  d.bsi = u32(BlendStrengthInverse);

  d.pcv = PixColorVary >= 1 ? PixColorVary : 0;
  d.plv = PixLumVary >= 1 ? PixLumVary : 0;
  d.colTab = (d.pcv && PixColorVaryTable.data && PixColorVaryTable.length > 0) ? PixColorVaryTable.data : nullptr;
  d.colLen = d.colTab ? uint32_t(PixColorVaryTable.length) : 0;
  d.lumTab = (d.plv && PixLumVaryTable.data && PixLumVaryTable.length > 0) ? PixLumVaryTable.data : nullptr;
  d.lumLen = d.lumTab ? uint32_t(PixLumVaryTable.length) : 0;

  d.effect = MixMode > 33;
  d.plain = mix::PlainKind(MixMode, d.blending, d.erase);
  d.mp = {MixMode, MixValue, MixValueInverse, MixShift, ColorBanks.R, ColorBanks.G, ColorBanks.B, Color};

  d.colorLocked = ColorLocked != 0;
  d.blobLocked = BlobLocked != 0;
  d.alphaWritable = PaintLayer.pixels != nullptr ||
                    (CurrentLayer && !CurrentLayer->lockAlpha && AlphaLocked == 0 && CurrentLayerIndex > 1);
  d.alphaLevel = AlphaLevel;
  d.capAtMask = !d.direct && d.mask;

  // Only remix sees pixels off the page; jitter runs through the columns
  // left of the page to keep its place in the tables. Everything else is
  // clipped to the page up front.
  const bool jitter = d.colTab || d.lumTab;
  int32_t rBegin = 0, rEnd = d.ss, kBegin = 0, kEnd = d.ss;
  bool offPage = false;
  if (edge) {
    if (d.remix) {
      offPage = true;
    } else {
      rBegin = std::max(0, -d.y0);
      rEnd = std::min(d.ss, PageHeight - d.y0);
      kBegin = jitter ? 0 : std::max(0, -d.x0);
      kEnd = std::max(kBegin, std::min(d.ss, PageWidth - d.x0));
      offPage = d.x0 + kBegin < 0;
    }
  }
  const RowFn row = ChooseRow(d, offPage);
  const RowsFn vectorRows = ChooseVectorRows(d, offPage);

  // Every row, on the page or not, draws its start positions in the jitter
  // tables from the generator of the thread that runs it, so a dab on one
  // thread moves the generator exactly as far as its rows ask.
  const bool drawsStarts = d.pcv || d.plv;
  const int32_t loopBegin = drawsStarts ? 0 : rBegin;
  const int32_t loopEnd = drawsStarts ? d.ss : rEnd;

  // Rows write disjoint pixels; the blend buffer is disjoint per row only
  // when every row and column samples its own shape pixel (ScaleMap strictly
  // increasing, no rotation), so a remixing dab that rotates stays on one
  // thread.
  const bool sharedBuffer = d.remix && (d.rotate || !d.increasingMap);
  const bool parallel = d.ss > kParallelRows && !sharedBuffer && rEnd > rBegin;
  auto paintRow = [&](int32_t r) {
    uint32_t colPos = 0, lumPos = 0;
    if (d.pcv) colPos = JitterStart(d.colLen);
    if (d.plv) lumPos = JitterStart(d.lumLen);
    if (r >= rBegin && r < rEnd) row(d, r, kBegin, kEnd, colPos, lumPos);
  };
  if (!parallel) {
    if (vectorRows)
      vectorRows(d, rBegin, rEnd, kBegin, kEnd);
    else
      for (int32_t r = loopBegin; r < loopEnd; ++r) paintRow(r);
    return;
  }
  // A thread is worth its start only with a few thousand pixels to paint.
  const int64_t pixels = int64_t(rEnd - rBegin) * std::max(0, kEnd - kBegin);
  const int team = int(std::min<int64_t>(std::max<int64_t>(pixels / kPixelsPerThread, 2), par::ThreadCount()));
  if (vectorRows) {
    // One contiguous block of rows a thread, as the static schedule splits
    // them.
    ParallelTeam(team, [&](int t, int n) {
      const int64_t rows = rEnd - rBegin;
      vectorRows(d, int32_t(rBegin + rows * t / n), int32_t(rBegin + rows * (t + 1) / n), kBegin, kEnd);
    });
  } else {
    // Rows that draw their jitter starts from the thread's generator keep
    // the team they ask for, so that a dab at a given thread count always
    // splits its rows the same way.
    ParallelFor(loopBegin, loopEnd, true, [&](int32_t r) {
      paintRow(r);
    }, team, drawsStarts ? par::Split::Fixed : par::Split::Adaptive);
  }
}

// ---- Mask dabs ----------------------------------------------------------------

void PaintMaskDab(int32_t x, int32_t y) {
  if (!BrushReady() || !MaskPlane || !CentreUsable(x, y)) return;
  const bool blending = BlendStrength != 0 && !TempDisableBlend;
  uint16_t* bb = blending ? UsableBlendBuffer() : nullptr;
  if (blending && !bb) return;  // nothing to paint from
  const int32_t ss = ScaledSize;
  const int32_t x0 = x - ss / 2, y0 = y - ss / 2;
  const int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
  const int32_t cx1 = int32_t(std::min<int64_t>(int64_t(x0) + ss, PageWidth));
  const int32_t cy1 = int32_t(std::min<int64_t>(int64_t(y0) + ss, PageHeight));

  // The dab value: black paints full permission, white none.
  const int32_t lum = (int32_t(Color[0]) + Color[1] + Color[2]) / 3;
  int64_t v = lum <= 0xFF ? 0xFFFF : 0xFF00 - lum;
  if (ColorVary >= 1) v += (int64_t(ColorVary / 2) - Rand() % ColorVary) * 256;
  u32 value = Clamp16(v);
  if (EraseModeOn) value = kFull;

  if (GritSize != 0 && GritCountdown < 1) PickGritPattern();
  const uint8_t* grit = GritSize != 0 ? CurrentGritPattern() : nullptr;
  const int32_t bpcs = BlendPrimaryColorStrength;
  const u32 valuePremul = bpcs != 0 ? value * u32(bpcs) : 0;
  GrowDirtyRect(cx0, cy0, cx1, cy1);

  // Mask making reads the buffer as one 16-bit value a pixel, rows
  // MaxBrushStride values apart.
  const int64_t bbStride = MaxBrushStride;
  const bool remix = bb && BlendRemix != 0;
  const u32 bs = u32(BlendStrength), bsi = u32(BlendStrengthInverse), pci = u32(PrimaryColorInverse);
  const bool alphaScale = Alpha < 100;
  const u32 alpha128 = u32(Alpha128);
  const bool rotate = RotateBrushMode == 1;
  const double cosv = RotateCos, sinv = RotateSin;
  const int32_t half = Size / 2;
  const int32_t pcv = PixColorVary, plv = PixLumVary;
  const uint8_t* colTab =
      (pcv >= 1 && PixColorVaryTable.data && PixColorVaryTable.length > 0) ? PixColorVaryTable.data : nullptr;
  const uint8_t* lumTab =
      (plv >= 1 && PixLumVaryTable.data && PixLumVaryTable.length > 0) ? PixLumVaryTable.data : nullptr;
  const uint32_t colLen = colTab ? uint32_t(PixColorVaryTable.length) : 0;
  const uint32_t lumLen = lumTab ? uint32_t(PixLumVaryTable.length) : 0;

  for (int32_t py = cy0; py < cy1; ++py) {
    JitterReader col{colTab, colLen, 0}, lumr{lumTab, lumLen, 0};
    if (pcv >= 1) col.pos = JitterStart(colLen);
    if (plv >= 1) lumr.pos = JitterStart(lumLen);
    const int32_t rowSy = ScaleMap[py - y0];
    uint16_t* mrow = MaskPlane + int64_t(py) * PageWidth;
    for (int32_t px = cx0; px < cx1; ++px) {
      int32_t sx = ScaleMap[px - x0], sy = rowSy;
      if (rotate) {
        const int32_t u = sx - half, w = sy - half;
        const int32_t rx = half + int32_t(double(u) * cosv - double(w) * sinv);
        const int32_t ry = half + int32_t(double(w) * cosv + double(u) * sinv);
        if (rx >= 0 && rx < Size && ry >= 0 && ry < Size) {
          sx = rx;
          sy = ry;
        }
      }
      const int64_t idx = int64_t(sy) * MaxBrushSize + sx;
      if (grit && int32_t(grit[idx]) > DensityLevel) continue;
      u32 c = ShapePlane[idx];
      if (alphaScale) c = (c * alpha128) >> 7;
      if (TexturePlane) {
        const u32 t = TexturePlane[int64_t(py) * PageWidth + px];
        if (t < 0xFF) c = (t * c) >> 8;
      }
      if (c == 0) continue;
      if (SolidBrushMode) c = kFull;

      uint16_t* B = bb ? bb + int64_t(sy) * bbStride + sx : nullptr;
      u32 q = B ? *B : value;
      if (colTab) {
        const int64_t delta = (int64_t(pcv >> 1) - int64_t(col.Next() % u32(pcv))) * 256;
        q = Clamp16(int64_t(q) + delta);
      }
      if (lumTab) q = LightnessJitter(B ? q : value, LightnessFactor(plv, lumr.Next()));
      if (B && bpcs != 0) q = (q * pci + valuePremul) >> 8;

      const u32 m = mrow[px];
      mrow[px] = uint16_t(((((0x10000 - c) * m) >> 8) + ((q * c) >> 8)) >> 8);
      if (remix) {
        const u32 nv = ((bs * q + m * bsi) >> 8) + 1;
        *B = uint16_t(nv < kFull ? nv : kFull);
      }
    }
  }
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_DrawDabGrit(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
  Guard("DrawDabGrit", [&] {
    Color[0] = uint16_t(r & 0xFF00);
    Color[1] = uint16_t(g & 0xFF00);
    Color[2] = uint16_t(b & 0xFF00);
    Color[3] = 0xFFFF;
    if (MaskMakerOn) {
      PaintMaskDab(x, y);
      TempDisableBlend = 0;
      return;
    }
    PaintDab(x, y);
    ClearOneDabSwitches();
  });
}

TVN_API void TVN_DrawDabGritMask(int32_t x, int32_t y) {
  Guard("DrawDabGritMask", [&] {
    PaintMaskDab(x, y);
    TempDisableBlend = 0;
  });
}

}  // extern "C"
