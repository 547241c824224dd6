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
#include "brush/grit_dab.h"

#include <algorithm>
#include <cstring>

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

// A dab runs its rows on the thread team when it has more rows than this.
constexpr int32_t kParallelRows = 35;

inline u32 Clamp16(int64_t v) { return v < 0 ? 0u : v > 65535 ? 65535u : u32(v); }

// Walks a jitter table from a row's start position, wrapping at its end.
struct JitterReader {
  const uint8_t* data;
  uint32_t length;
  uint32_t pos;
  uint32_t Next() {
    const uint32_t b = data[pos];
    if (++pos == length) pos = 0;
    return b;
  }
};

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
// The two dabs a stroke paints most, paint over with the dab colour and the
// smear of a blending brush, have AVX2 rows when the processor offers them.
// A row is done in two passes: the coverage of every column (shape, grit,
// Alpha, texture, mask, solid) into a small buffer, eight columns at a time
// when the dab samples its shape one to one, then the mix and the write four
// pixels at a time, two pixels of four 32-bit channels to a register. The
// last one to three pixels of a row go through the scalar row. The results
// are those of the scalar rows bit for bit: the same 32-bit products and
// shifts, and the one division (paint over's by the new alpha) is an exact
// integer quotient made from a single-precision estimate and one correction.

#if defined(__x86_64__)

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

#define TVN_AVX2 __attribute__((target("avx2")))

// Coverage and mask value of columns k0..k1-1 of row r, as the scalar rows
// compute them (0 where the pixel is skipped).
TVN_AVX2 void CoverageRow(const Dab& d, int32_t r, int32_t k0, int32_t k1, uint32_t* cov, uint32_t* msk) {
  const int64_t srow = int64_t(d.map[r]) * d.maxb;
  const int64_t prow = int64_t(d.y0 + r) * d.W + d.x0;
  int32_t k = k0;
  if (d.identityMap) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi32(0xFF), ffff = _mm256_set1_epi32(0xFFFF);
    const __m256i density = _mm256_set1_epi32(d.density);
    const __m256i a128 = _mm256_set1_epi32(int32_t(d.alpha128));
    for (; k + 8 <= k1; k += 8) {
      const int64_t idx = srow + k, at = prow + k;
      __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d.shape + idx)));
      if (d.grit) {
        const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.grit + idx)));
        c = _mm256_andnot_si256(_mm256_cmpgt_epi32(g, density), c);
      }
      if (d.alphaScale) c = _mm256_srli_epi32(_mm256_mullo_epi32(c, a128), 7);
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
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cov + k), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(msk + k), m);
    }
  }
  for (; k < k1; ++k) {
    const int64_t idx = srow + d.map[k], at = prow + k;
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
    cov[k] = c;
    msk[k] = m;
  }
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

// floor((hi << 16) / div) for hi <= 0xFFFF and 1 <= div <= 0xFFFF where the
// quotient is below 2^18: the single-precision estimate is within 2^-5 of
// the quotient, so it is the floor or one off, which the remainder settles.
TVN_AVX2 inline __m256i QuotientHi16(__m256i hi, __m256i div) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 inv = _mm256_div_ps(_mm256_set1_ps(65536.0f), _mm256_cvtepi32_ps(div));
  __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(hi), inv));
  const __m256i rem = _mm256_sub_epi32(_mm256_slli_epi32(hi, 16), _mm256_mullo_epi32(q, div));
  q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));
  return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(div, one)));
}

// Paint over with the dab colour, columns k0..k1-1 (a multiple of 4 apart).
TVN_AVX2 void PaintOverRowAvx2(const Dab& d, int32_t r, int32_t k0, int32_t k1) {
  alignas(32) uint32_t cov[kMaxScaleMap + 8], msk[kMaxScaleMap + 8];
  CoverageRow(d, r, k0, k1, cov, msk);
  uint16_t* T = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0 + k0) * 4;

  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i ffff = _mm256_set1_epi32(0xFFFF);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i sC = _mm256_setr_epi32(int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]),
                                       int32_t(d.dab[0]), int32_t(d.dab[1]), int32_t(d.dab[2]), int32_t(d.dab[3]));
  const __m256i sA = _mm256_set1_epi32(int32_t(d.dab[3]));
  const __m256i lo2 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), hi2 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const WriteRules rules(d);

  for (int32_t k = k0; k < k1; k += 4, T += 16) {
    const __m128i c4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + k));
    if (_mm_testz_si128(c4, c4)) continue;
    const __m256i c8 = _mm256_castsi128_si256(c4);
    const __m256i m8 = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(msk + k)));
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T));
    __m256i out[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i sel = h ? hi2 : lo2;
      const __m256i c = _mm256_permutevar8x32_epi32(c8, sel);
      const __m256i m = _mm256_permutevar8x32_epi32(m8, sel);
      const __m256i D = Widen(h ? _mm256_extracti128_si256(old, 1) : _mm256_castsi256_si128(old));
      const __m256i dA = _mm256_shuffle_epi32(D, 0xFF);
      const __m256i a = _mm256_srli_epi32(_mm256_mullo_epi32(c, sA), 16);
      const __m256i clear = _mm256_cmpeq_epi32(dA, zero);
      // Over a clear pixel: the paint colour and alpha a.
      __m256i oA = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, dA), a), 16), dA);
      oA = _mm256_blendv_epi8(oA, a, clear);
      const __m256i S = _mm256_srli_epi32(_mm256_mullo_epi32(a, sC), 16);
      const __m256i Dp = _mm256_srli_epi32(_mm256_mullo_epi32(D, dA), 16);
      const __m256i hi = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(ffff, a), Dp), 16), S);
      __m256i o = _mm256_min_epu32(QuotientHi16(hi, _mm256_max_epi32(oA, one)), ffff);
      o = _mm256_blendv_epi8(o, sC, clear);
      o = _mm256_blendv_epi8(o, oA, alphaLanes);
      const __m256i nz = _mm256_xor_si256(_mm256_cmpeq_epi32(c, zero), _mm256_set1_epi32(-1));
      out[h] = rules.Apply(D, o, nz, m, alphaLanes);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(T), Narrow(out[0], out[1]));
  }
}

// The smear: colour from the blend buffer, columns k0..k1-1 (a multiple of 4
// apart), with the buffer's take-up of the canvas when remixing.
TVN_AVX2 void SmearRowAvx2(const Dab& d, int32_t r, int32_t k0, int32_t k1) {
  alignas(32) uint32_t cov[kMaxScaleMap + 8], msk[kMaxScaleMap + 8];
  CoverageRow(d, r, k0, k1, cov, msk);
  uint16_t* T = d.target + int64_t(d.y0 + r) * d.tStride + int64_t(d.x0 + k0) * 4;
  uint16_t* const brow = d.bb + int64_t(d.map[r]) * d.bbStride;

  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i ffff = _mm256_set1_epi32(0xFFFF), full = _mm256_set1_epi32(0x10000);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i pci = _mm256_set1_epi32(int32_t(d.pci));
  const __m256i premul =
      _mm256_setr_epi32(int32_t(d.dabPremul[0]), int32_t(d.dabPremul[1]), int32_t(d.dabPremul[2]),
                        int32_t(d.dabPremul[3]), int32_t(d.dabPremul[0]), int32_t(d.dabPremul[1]),
                        int32_t(d.dabPremul[2]), int32_t(d.dabPremul[3]));
  const __m256i bs = _mm256_set1_epi32(int32_t(d.bs)), bsi = _mm256_set1_epi32(int32_t(d.bsi));
  const __m256i lo2 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), hi2 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const WriteRules rules(d);

  for (int32_t k = k0; k < k1; k += 4, T += 16) {
    const __m128i c4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + k));
    if (_mm_testz_si128(c4, c4)) continue;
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
    const __m256i c8 = _mm256_castsi128_si256(c4);
    const __m256i m8 = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(msk + k)));
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(T));
    const __m256i oldP = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    __m256i out[2], outP[2] = {zero, zero};
    for (int h = 0; h < 2; ++h) {
      const __m256i sel = h ? hi2 : lo2;
      __m256i c = _mm256_permutevar8x32_epi32(c8, sel);
      const __m256i m = _mm256_permutevar8x32_epi32(m8, sel);
      const __m256i nz = _mm256_xor_si256(_mm256_cmpeq_epi32(c, zero), _mm256_set1_epi32(-1));
      const __m256i P0 = Widen(h ? _mm256_extracti128_si256(oldP, 1) : _mm256_castsi256_si128(oldP));
      __m256i S = P0;
      if (d.imageBrush) {
        // The buffer's alpha scales the coverage (at least 1) and becomes full.
        const __m256i lt = _mm256_cmpgt_epi32(ffff, _mm256_shuffle_epi32(S, 0xFF));
        const __m256i scaled = _mm256_max_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(c, _mm256_shuffle_epi32(S, 0xFF)), 16), one);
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
        const __m256i Y = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(D, bsi), _mm256_mullo_epi32(S, bs)), 8);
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
  }
}

// A row through the vector routine, its last pixels through the scalar one.
template <bool kSmear>
void VectorRow(const Dab& d, int32_t r, int32_t kBegin, int32_t kEnd, uint32_t, uint32_t) {
  if (kEnd <= kBegin) return;  // the dab lies beside the page
  const int32_t kVec = kBegin + ((kEnd - kBegin) & ~3);
  if (kVec > kBegin) {
    if constexpr (kSmear)
      SmearRowAvx2(d, r, kBegin, kVec);
    else
      PaintOverRowAvx2(d, r, kBegin, kVec);
  }
  if (kVec < kEnd) {
    constexpr int kPlain = kSmear ? int(mix::Plain::Smear) : int(mix::Plain::PaintOver);
    PaintRow<false, false, false, kSmear, false, kPlain>(d, r, kVec, kEnd, 0, 0);
  }
}

#endif  // __x86_64__

// The row routine for a dab: a specialised one when the dab needs none of
// rotation, jitter, off-page pixels and the effect modes, else the general.
RowFn ChooseRow(const Dab& d, bool offPage) {
  const bool jitter = (d.pcv >= 1 && d.colTab) || (d.plv >= 1 && d.lumTab);
  if (dab::ForceGeneralPath || d.rotate || jitter || offPage || d.effect)
    return &PaintRow<true, true, true, true, true, kAnyPlain>;
  using mix::Plain;
#if defined(__x86_64__)
  if (!dab::DisableVectorRows && HaveAvx2() && d.increasingMap && !d.erase) {
    if (d.blending && d.plain == Plain::Smear) return &VectorRow<true>;
    if (!d.blending && d.plain == Plain::PaintOver) return &VectorRow<false>;
  }
#endif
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
      kEnd = std::min(d.ss, PageWidth - d.x0);
      offPage = d.x0 + kBegin < 0;
    }
  }
  const RowFn row = ChooseRow(d, offPage);

  // Every row, on the page or not, draws its start positions in the jitter
  // tables from the generator of the thread that runs it, so a dab on one
  // thread moves the generator exactly as far as its rows ask.
  const bool drawsStarts = d.pcv || d.plv;
  const int32_t loopBegin = drawsStarts ? 0 : rBegin;
  const int32_t loopEnd = drawsStarts ? d.ss : rEnd;

  // Rows write disjoint pixels; the blend buffer is disjoint per row only
  // when every row and column samples its own shape pixel (no scaling, no
  // rotation), so a remixing dab that scales or rotates stays on one thread.
  const bool sharedBuffer = d.remix && (d.ss != d.size || d.rotate);
  const bool parallel = d.ss > kParallelRows && !sharedBuffer && rEnd > rBegin;
#pragma omp parallel for schedule(static) if (parallel)
  for (int32_t r = loopBegin; r < loopEnd; ++r) {
    uint32_t colPos = 0, lumPos = 0;
    if (d.pcv) colPos = JitterStart(d.colLen);
    if (d.plv) lumPos = JitterStart(d.lumLen);
    if (r >= rBegin && r < rEnd) row(d, r, kBegin, kEnd, colPos, lumPos);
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
  const uint8_t* colTab = (pcv >= 1 && PixColorVaryTable.data && PixColorVaryTable.length > 0) ? PixColorVaryTable.data : nullptr;
  const uint8_t* lumTab = (plv >= 1 && PixLumVaryTable.data && PixLumVaryTable.length > 0) ? PixLumVaryTable.data : nullptr;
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
