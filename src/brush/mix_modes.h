// Brush mix modes: how a paint colour S combines with a target pixel D.
//
// The numbering is the brush's own (not the layer blend modes):
//   32            paint over (and the smear of a blending brush)
//   33 and below  the plain family: every value other than 32 multiplies
//   34..48        screen, darken, lighten, difference, negation, exclusion,
//                 overlay, hard light, soft light, dodge, burn, reflect,
//                 glow, add, subtract
//   249..262      colour-bank and posterising modes keyed on the paint's
//                 luminance
//   295           bit reduction by MixShift
//   340           mid grey with the paint's luminance as alpha
//   387, 388      darker / lighter colour by luma
//   425           black -> current colour -> white by the paint's luminance
//   any other number above 33 keeps the target.
//
// Channels travel as uint32 working values holding 16-bit colours. All
// arithmetic is unsigned 32-bit with truncating shifts unless a comment says
// otherwise; the order of the steps decides the last bit and is kept as the
// brush has always computed it.
//
// Two layers of API:
//   EffectResult()  the table alone: the per-channel result X of one effect
//                   mode, without the MixValue weighting and without
//                   coverage. The blend-buffer mix uses this directly.
//   MixPlain() / MixEffect()
//                   the whole per-pixel combination a dab performs, coverage
//                   included.
#pragma once
#include <cmath>
#include <cstdint>

namespace tvn::mix {

using u32 = uint32_t;

// The parameters every mode may read: the mode, MixValue and its inverse,
// MixShift, the four colour banks (plane by plane, as ColorBanks stores them)
// and the current colour (mode 425).
struct Params {
  int32_t mode;
  int32_t value;     // MixValue V, 0..256
  int32_t inverse;   // MixValueInverse W = 256 - V
  int32_t shift;     // MixShift
  const uint16_t* bankR;  // 4 reds
  const uint16_t* bankG;  // 4 greens
  const uint16_t* bankB;  // 4 blues
  const uint16_t* color;  // R, G, B of the current colour
};

// What EffectResult produced.
enum class Kind {
  Result,  // x holds X: the final colour is the V/W mix of paint and X
  Final,   // x holds the final colour, not mixed with V/W (295, 340)
  Keep,    // the output is the target unchanged (colour and alpha)
};

// Largest 16-bit value.
constexpr u32 kFull = 0xFFFF;

// Luminance of a colour as the bank modes read it: (R + G + B) / 3.
inline int32_t Luminance(const u32* s) { return int32_t(s[0] + s[1] + s[2]) / 3; }

// Luma of the darker/lighter colour modes: (B + 3R + 4G) >> 3.
inline u32 Luma(const u32* c) { return (c[2] + 3 * c[0] + 4 * c[1]) >> 3; }

// Soft light in single precision on one channel.
inline u32 SoftLight(u32 s, u32 d) {
  const float sp = float(s) / 65535.0f;
  const float dp = float(d) / 65535.0f;
  float r;
  if (sp < 0.5f)
    r = dp * (2.0f * sp + dp * (1.0f - 2.0f * sp));
  else
    r = std::sqrt(dp) * (2.0f * sp - 1.0f) + 2.0f * dp * (1.0f - sp);
  const float v = r * 65535.0f;
  return v <= 0.0f ? 0u : u32(v);
}

// One channel of the separable modes 34..48, 261 and 262.
inline u32 Separable(int32_t mode, u32 s, u32 d) {
  switch (mode) {
    case 34:  // screen
      return kFull - (((kFull - s) * (kFull - d)) >> 16);
    case 35:  // darken
      return s < d ? s : d;
    case 36:  // lighten
      return s > d ? s : d;
    case 37:  // difference
      return d > s ? d - s : s - d;
    case 38: {  // negation
      const int32_t t = int32_t(kFull) - int32_t(d) - int32_t(s);
      return kFull - u32(t < 0 ? -t : t);
    }
    case 39:  // exclusion
      return s + d - ((s * d) >> 15);
    case 40:  // overlay
      return d < 0x7FFF ? (s * d) >> 15 : kFull - (((kFull - s) * (kFull - d)) >> 15);
    case 41:  // hard light
      return s < 0x7FFF ? (s * d) >> 15 : kFull - (((kFull - s) * (kFull - d)) >> 15);
    case 42:
      return SoftLight(s, d);
    case 43:  // dodge
      if (s < kFull) {
        const u32 q = (d << 16) / (kFull - s);
        return q < kFull ? q : kFull;
      }
      return kFull;
    case 44: {  // burn
      if (s == 0) return 0;
      const u32 q = ((kFull - d) << 16) / s;
      return q < 65536 ? kFull - q : 0;
    }
    case 45:  // reflect
      if (s < kFull) {
        const u32 q = (d * d) / (kFull - s);
        return q < kFull ? q : kFull;
      }
      return kFull;
    case 46:  // glow
      if (d < kFull) {
        const u32 q = (s * s) / (kFull - d);
        return q < kFull ? q : kFull;
      }
      return kFull;
    case 47:  // add
      return s + d < kFull ? s + d : kFull;
    case 48:  // subtract
      return s + d > kFull ? s + d - kFull : 0;
    case 261:
      return s < 0x2AAA ? 0 : s < 0x7FFF ? 0x5555 : s < 0xD555 ? 0xAAAA : kFull;
    case 262:
      return s < 0x5555 ? 0 : s < 0xAAAA ? 0x7FFF : kFull;
    default:
      return d;
  }
}

inline void Bank(const Params& p, int i, u32* x) {
  x[0] = p.bankR[i];
  x[1] = p.bankG[i];
  x[2] = p.bankB[i];
}

inline void Copy3(const u32* from, u32* x) {
  x[0] = from[0];
  x[1] = from[1];
  x[2] = from[2];
}

// The effect table for modes above 33. s and d are R, G, B, A of the paint
// and the target. x receives R, G, B; *alpha receives the alpha a mode sets
// (only mode 340 sets one, and then returns true in *alphaSet). Mode 340 also
// replaces the target colour by mid grey (d is written), because the
// coverage step that follows blends toward that grey.
inline Kind EffectResult(const Params& p, const u32* s, u32* d, u32* x, u32* alpha, bool* alphaSet) {
  *alphaSet = false;
  const int32_t mode = p.mode;
  switch (mode) {
    case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41:
    case 42: case 43: case 44: case 45: case 46: case 47: case 48:
    case 261: case 262:
      for (int k = 0; k < 3; ++k) x[k] = Separable(mode, s[k], d[k]);
      return Kind::Result;
    case 295: {
      const int32_t sh = p.shift & 31;
      for (int k = 0; k < 3; ++k) x[k] = u32((int32_t(s[k]) >> sh) << sh);
      return Kind::Final;
    }
    case 340: {
      const int32_t L = Luminance(s);
      x[0] = x[1] = x[2] = 0x7FFF;
      d[0] = d[1] = d[2] = 0x7FFF;
      *alpha = u32(L);
      *alphaSet = true;
      return Kind::Final;
    }
    case 387:
      Copy3(Luma(d) < Luma(s) ? d : s, x);
      return Kind::Result;
    case 388:
      Copy3(Luma(d) > Luma(s) ? d : s, x);
      return Kind::Result;
    default:
      break;
  }

  const int32_t L = Luminance(s);
  switch (mode) {
    case 249:
      Bank(p, L >= 0x7FFF ? 1 : 0, x);
      return Kind::Result;
    case 250:
      Bank(p, L < 0x5555 ? 0 : L < 0xAAAA ? 1 : 2, x);
      return Kind::Result;
    case 251:
      Bank(p, L < 0x3FFF ? 0 : L < 0x7FFF ? 1 : L < 0xBFFF ? 2 : 3, x);
      return Kind::Result;
    case 252: {
      if (L < 0x7FFF) {
        const u32 t = u32(2 * L) >> 8;
        x[0] = (u32(p.bankR[0]) * (256 - t) + u32(p.bankR[1]) * t) >> 8;
        x[1] = (u32(p.bankG[0]) * (256 - t) + u32(p.bankG[1]) * t) >> 8;
        x[2] = (u32(p.bankB[0]) * (256 - t) + u32(p.bankB[1]) * t) >> 8;
      } else {
        const u32 t = u32(2 * L - 0xFFFE) >> 8;
        x[0] = (u32(p.bankR[1]) * (256 - t) + u32(p.bankR[2]) * t) >> 8;
        x[1] = (u32(p.bankG[1]) * (256 - t) + u32(p.bankG[2]) * t) >> 8;
        x[2] = (u32(p.bankB[1]) * (256 - t) + u32(p.bankB[2]) * t) >> 8;
      }
      return Kind::Result;
    }
    case 253:
      if (L < 0x7FFF) Bank(p, 0, x); else Copy3(d, x);
      return Kind::Result;
    case 254:
      if (L <= 0x7FFF) Copy3(d, x); else Bank(p, 0, x);
      return Kind::Result;
    case 255:
      if (L < 0x4FFF) Bank(p, 0, x);
      else if (L > 0xBFFF) Bank(p, 1, x);
      else Copy3(s, x);
      return Kind::Result;
    case 256:
      if (L < 0x4FFF) return Kind::Keep;
      Copy3(s, x);
      return Kind::Result;
    case 257:
      if (L > 0xBFFF) return Kind::Keep;
      Copy3(s, x);
      return Kind::Result;
    case 258:
      if (L < 0x4FFF || L > 0xBFFF) return Kind::Keep;
      Copy3(s, x);
      return Kind::Result;
    case 259:
      if (L > 0x2FFF) return Kind::Keep;
      Bank(p, 0, x);
      return Kind::Result;
    case 260:
      if (L >= 0xDFFF) {
        Bank(p, 0, x);
        return Kind::Result;
      }
      return Kind::Keep;
    case 425: {
      if (L < 0x7FFF) {
        const u32 t = u32(2 * L) >> 8;
        for (int k = 0; k < 3; ++k) x[k] = (u32(p.color[k]) * t) >> 8;
      } else {
        // At L = 0x7FFF the upper half's weight would come out as -1; the
        // two halves meet at t = 0 (the current colour itself), so that is
        // where the lower bound sits.
        const int32_t tt = (2 * L - 0x10000) >> 8;
        const u32 t = tt < 0 ? 0u : u32(tt);
        for (int k = 0; k < 3; ++k) x[k] = (u32(p.color[k]) * (256 - t) + kFull * t) >> 8;
      }
      return Kind::Result;
    }
    default:
      return Kind::Keep;  // numbers above 33 without a defined result
  }
}

// ---- The whole per-pixel combination of a dab ----------------------------

// How the plain family (modes 33 and below) combines, fixed for a whole dab.
enum class Plain {
  Smear,      // mode 32 while painting from a blend buffer
  Erase,      // erasing
  PaintOver,  // mode 32
  Multiply,   // every other value at or below 33
};

inline Plain PlainKind(int32_t mode, bool blending, bool erase) {
  if (mode == 32 && blending) return Plain::Smear;
  if (erase) return Plain::Erase;
  if (mode == 32) return Plain::PaintOver;
  return Plain::Multiply;
}

// floor(n / 65535).
inline u32 Q(u32 n) { return n / 65535u; }

// Exact floor(n / d) for n < 2^32 and 1 <= d < 2^17 through a reciprocal:
// the product is within 2^-20 of the true quotient while a fraction is at
// least 2^-17, so it can only land one below a quotient that is a whole number, which the
// check restores.
inline u32 DivExact(u32 n, u32 d, double inv) {
  u32 q = u32(double(n) * inv);
  if ((uint64_t(q) + 1) * d <= n) ++q;
  return q;
}

// Plain family. c is the coverage (0..0xFFFF), s the paint colour, d the
// target; o receives R, G, B, A. The colour of an erase is left as the target
// (only alpha is written when erasing).
template <Plain kKind>
inline void MixPlain(u32 c, const u32* s, const u32* d, u32* o) {
  const u32 dA = d[3];
  if (dA == 0) {
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
    o[3] = (c * s[3]) >> 16;
    return;
  }
  if constexpr (kKind == Plain::Smear) {
    const u32 ci = 0x10000 - c;
    o[3] = (((ci * dA) >> 8) + ((c * s[3]) >> 8)) >> 8;
    if (s[3] == 0) {
      o[0] = d[0];
      o[1] = d[1];
      o[2] = d[2];
    } else {
      for (int k = 0; k < 3; ++k) o[k] = (((ci * d[k]) >> 8) + ((c * s[k]) >> 8)) >> 8;
    }
  } else if constexpr (kKind == Plain::Erase) {
    o[0] = d[0];
    o[1] = d[1];
    o[2] = d[2];
    o[3] = ((kFull - c) * dA) >> 16;
  } else if constexpr (kKind == Plain::PaintOver) {
    // A paint channel above 0xFF00 over an almost transparent target can
    // come out one past 16 bits; it stops at 0xFFFF instead of wrapping to 0.
    const u32 a = (c * s[3]) >> 16;
    const u32 oA = (((kFull - dA) * a) >> 16) + dA;
    const double inv = 1.0 / double(oA);
    for (int k = 0; k < 3; ++k) {
      const u32 S = (a * s[k]) >> 16;
      const u32 D = (d[k] * dA) >> 16;
      const u32 v = DivExact((((kFull - a) * D) & 0xFFFF0000u) + (S << 16), oA, inv);
      o[k] = v < kFull ? v : kFull;
    }
    o[3] = oA;
  } else {
    const u32 a = Q(c * s[3]);
    const u32 oA = Q((kFull - dA) * a) + dA;
    for (int k = 0; k < 3; ++k) {
      const u32 S = (a * s[k]) >> 16;
      const u32 D = (d[k] * dA) >> 16;
      o[k] = ((Q((kFull - a) * D) + Q((kFull - dA) * S) + Q(D * S)) * kFull) / oA;
    }
    o[3] = oA;
  }
}

inline void MixPlainAny(Plain kind, u32 c, const u32* s, const u32* d, u32* o) {
  switch (kind) {
    case Plain::Smear: MixPlain<Plain::Smear>(c, s, d, o); break;
    case Plain::Erase: MixPlain<Plain::Erase>(c, s, d, o); break;
    case Plain::PaintOver: MixPlain<Plain::PaintOver>(c, s, d, o); break;
    case Plain::Multiply: MixPlain<Plain::Multiply>(c, s, d, o); break;
  }
}

// Effect family (modes above 33), all three stages. s is the paint colour,
// d the target. The pre-tint changes d's colour in place, because the
// blend buffer's take-up that follows sees the tinted target; nothing else
// reaches the caller (erasing clears only this mix's copy of the paint
// alpha, and the mid grey of mode 340 only the target this mix blends
// toward). o receives R, G, B, A.
inline void MixEffect(const Params& p, u32 c, const u32* s, u32* d, bool erase, u32* o) {
  const u32 dA = d[3];
  // Stage 1: pre-tint a partly transparent target toward the paint.
  if (dA == 0) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  } else if (dA < kFull) {
    const u32 t = ((kFull - dA) * c) >> 16;
    const u32 t3 = 3 * t < kFull ? 3 * t : kFull;
    for (int k = 0; k < 3; ++k) d[k] = ((((kFull - t3) * d[k]) >> 8) + ((t3 * s[k]) >> 8)) >> 8;
  }
  const u32 paint[4] = {s[0], s[1], s[2], erase ? 0u : s[3]};
  u32 under[4] = {d[0], d[1], d[2], dA};
  u32 oA = paint[3];

  // Stage 2: the mode.
  u32 x[3];
  u32 setAlpha = 0;
  bool alphaSet = false;
  switch (EffectResult(p, paint, under, x, &setAlpha, &alphaSet)) {
    case Kind::Result: {
      const u32 V = u32(p.value), W = u32(p.inverse);
      for (int k = 0; k < 3; ++k) o[k] = (((W * paint[k]) >> 4) + ((V * x[k]) >> 4)) >> 4;
      break;
    }
    case Kind::Final:
      o[0] = x[0];
      o[1] = x[1];
      o[2] = x[2];
      if (alphaSet) oA = setAlpha;
      break;
    case Kind::Keep:
      o[0] = under[0];
      o[1] = under[1];
      o[2] = under[2];
      oA = dA;
      break;
  }

  // Stage 3: partial coverage blends back toward the (tinted) target. The
  // "+ 1" of the colour blend would carry a white on white past 16 bits, so
  // it stops at 0xFFFF.
  if (c < kFull) {
    const u32 ci = 0x10000 - c;
    for (int k = 0; k < 3; ++k) {
      const u32 v = ((((c * o[k]) >> 8) + ((ci * under[k]) >> 8)) >> 8) + 1;
      o[k] = v < kFull ? v : kFull;
    }
    oA = (((oA * c) >> 8) + ((ci * dA) >> 8)) >> 8;
  }
  o[3] = oA;
}

}  // namespace tvn::mix
