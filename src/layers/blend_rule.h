// The per-pixel blend rule: how one source pixel with a blend mode is laid
// over one destination pixel. Every merge of the engine (layers, the paint
// layer, external images, the page view) goes through these pieces, so they
// are written once, here, in the order the rule is defined:
//
//   skip        a colour-mode source of alpha 0 leaves the destination alone
//   reshape     the mode turns (colour, alpha) into (colour, coverage e,
//               working mode); the alpha modes derive colour and coverage
//               from the alpha; merging into a layer of the same alpha mode
//               uses its own table
//   opacity     e = ((opacity + 1) * e) >> 8 below opacity 255
//   classify    transparent destination -> clear or copy; e = 0 -> keep;
//               opaque Normal -> copy; anything else -> blend
//   blend       premultiplied doubles, colour 0xFF00 = 1.0, alpha 0xFFFF = 1.0,
//               per-mode colour formula, then un-premultiply and truncate
//
// Channel values are 16-bit numbers held in uint32_t. Floating-point work is
// in double; every conversion back to an integer truncates toward zero.
//
// Everything is inline so that a caller that fixes the mode at compile time
// (the compositor's per-mode row loops) gets the switches folded away while
// computing exactly the same operations in the same order as the generic
// callers: the fast paths must stay bit-identical to this rule.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/colour_space.h"
#include "layers/compositing_state.h"

#if defined(__GNUC__)
#define TVN_BLEND_INLINE inline __attribute__((always_inline))
#else
#define TVN_BLEND_INLINE inline
#endif

namespace tvn::blend {

constexpr double kColourScale = 65280.0;       // colour 0xFF00 (8-bit white) counts as 1.0
constexpr double kAlphaScale = 65535.0;        // alpha 0xFFFF counts as 1.0
constexpr uint32_t kOpaqueCoverage = 0xFF00;   // from here a Normal source replaces outright
constexpr int32_t kLastColourMode = 31;

// Which mode decides whether a transparent destination stays empty: the
// working mode after reshaping (the single-pixel call) or the layer's own
// mode (the rectangle compositor).
enum class TransparentTest : uint8_t { WorkingMode, LayerMode };

// A source pixel after reshaping.
struct Source {
  uint32_t c[3];  // colour to lay down; two lightening rows can reach 65537, writes saturate
  uint32_t e;     // coverage
  int32_t mode;   // working mode: picks the colour formula
  bool replace;   // the destination alpha is taken as 0: the source replaces the pixel
};

// What the rule does with a reshaped source over a destination.
enum class Outcome : uint8_t {
  Keep,   // destination stays exactly as it was
  Clear,  // result (0, 0, 0, 0)
  Copy,   // result (c, e): the source colour unchanged, alpha = coverage
  Blend,  // floating-point blend
};

// The source of the floating blend: straight colour (c / 65280), premultiplied
// colour Sc = c * Sa / 65280, and Sa = e / 65535.
struct FloatSource {
  uint32_t c[3];
  double s[3];
  double sc[3];
  double sa;
};

// A premultiplied destination in the blend's units: Dc (1.0 = 0xFF00 at full
// alpha) and Da (1.0 = 0xFFFF).
struct FloatPixel {
  double c[3];
  double a;
};

// The blend's result before integer conversion: straight colour and alpha,
// both held to 0..1. ToPixel16 turns it into trunc(c * 65280), trunc(a * 65535).
struct FloatResult {
  double c[3];
  double a;
};

// ---- small helpers ----------------------------------------------------------

// Truncation toward zero into uint32_t; negative and NaN give 0, so no
// out-of-range conversion ever happens whatever the settings.
TVN_BLEND_INLINE uint32_t TruncU32(double v) {
  if (!(v > 0.0)) return 0u;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}
// Held to 0..1; NaN gives 0.
TVN_BLEND_INLINE double Unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
TVN_BLEND_INLINE uint32_t Saturate16(uint32_t v) { return v > 0xFFFFu ? 0xFFFFu : v; }
TVN_BLEND_INLINE uint32_t Min65535(uint32_t v) { return v < 65535u ? v : 65535u; }

TVN_BLEND_INLINE bool IsLum4(int32_t mode) { return mode >= kLum4First && mode < kLum4First + kLum4Count; }
// The mode the reshaping switches on: the 22 Lum4 variants share mode 48.
TVN_BLEND_INLINE int32_t FamilyMode(int32_t mode) { return IsLum4(mode) ? kLum4First : mode; }
// The variant record of a Lum4 mode (record 0 for any other mode; unused then).
TVN_BLEND_INLINE const Lum4Variant& VariantOf(int32_t mode) {
  return Lum4Variants[IsLum4(mode) ? mode - kLum4First : 0];
}

// Step 1: a colour-mode source of alpha 0 leaves the destination untouched.
TVN_BLEND_INLINE bool Skips(uint32_t a, int32_t mode) { return a == 0 && mode <= kLastColourMode; }

// Layer-mask modulation: alpha scaled by the mask pixel's grey. Only applied
// where the mask pixel's alpha is non-zero (the caller tests that).
TVN_BLEND_INLINE uint32_t MaskedAlpha(uint32_t a, uint32_t mr, uint32_t mg, uint32_t mb) {
  return (((mr + mg + mb) / 3) * a) >> 16;
}
// Layer strength 0..255.
TVN_BLEND_INLINE uint32_t StrengthAlpha(uint32_t a, uint32_t strength) { return ((strength + 1) * a) >> 8; }

// Modes whose colour formula needs a destination: over a transparent pixel
// they leave it empty.
TVN_BLEND_INLINE bool ClearsTransparentDestination(int32_t mode) {
  return mode == 20 || mode == 21 || mode == 27 || mode == 28 || mode == 29;
}

// ---- reshaping (step 3) ---------------------------------------------------------

TVN_BLEND_INLINE uint32_t DarkenChannel(uint32_t c, double v) { return TruncU32(double(c) - double(c) * v); }
TVN_BLEND_INLINE uint32_t LightenChannel(uint32_t c, double v) {
  return TruncU32(double(c) + (65535.0 - double(c)) * v);
}
TVN_BLEND_INLINE void DarkenAll(uint32_t c[3], double v) {
  for (int i = 0; i < 3; ++i) c[i] = DarkenChannel(c[i], v);
}
TVN_BLEND_INLINE void LightenAll(uint32_t c[3], double v) {
  for (int i = 0; i < 3; ++i) c[i] = LightenChannel(c[i], v);
}

// "Alpha Shader Color": alpha below the midpoint darkens, above it brightens.
TVN_BLEND_INLINE void ShaderColour(uint32_t c[3], uint32_t a) {
  if (a < 0x7FFF) {
    const uint32_t d = (0x7FFF - a) * 2;
    for (int i = 0; i < 3; ++i) c[i] = c[i] < d ? 0u : c[i] - d;
  } else {
    const uint32_t d = 2 * a - 0xFFFE;
    for (int i = 0; i < 3; ++i) c[i] = Min65535(c[i] + d);
  }
}

// Colour of "Alpha Smooth Lum" (45), "... Lum2" (46) and "... Lum3" (47).
TVN_BLEND_INLINE void SmoothLumColour(uint32_t c[3], uint32_t a, int32_t m) {
  if (m == 47) {
    if (a < 0x8FFF)
      DarkenAll(c, double(0x8FFE - a) / 30000.0);
    else
      LightenAll(c, double(a - 0x8FFE) / 28672.0);
    return;
  }
  if (a < 0x8000)
    DarkenAll(c, double(0x7FFF - a) / (m == 46 ? 65535.0 : 32767.0));
  else
    LightenAll(c, double(a - 0x7FFF) / 32767.0);
}

// Colour of the Lum4 family: a piecewise-linear lightness curve of the alpha.
TVN_BLEND_INLINE void Lum4Colour(uint32_t c[3], uint32_t a, const Lum4Variant& v) {
  double f = double(int64_t(a) - 0x1FFF) * double(v.Slope) + double(v.Lo);
  if (int64_t(a) > int64_t(v.Knee)) f += double(int64_t(a) - int64_t(v.Knee)) * double(v.Boost);
  f = Unit(f / 65535.0);
  if (f <= 0.5)
    DarkenAll(c, (0.5 - f) * 2.0);
  else
    LightenAll(c, (f - 0.5) * 2.0);
}

// Coverage ramp of the smooth modes: nothing below 0x1FFF, full (O) from
// 0x23FF, a steep ramp between.
TVN_BLEND_INLINE uint32_t SmoothRamp(uint32_t a, uint32_t O) {
  if (a <= 0x1FFE) return 0;
  if (a < 0x23FF) return 65535 - Min65535((0x23FF - a) * 64);
  return O;
}

// Reshapes a source pixel for family mode m (FamilyMode of the layer's mode;
// v is the Lum4 record when m is 48). e starts as a. With sameMode (the
// destination layer has this same alpha mode) the alpha is treated as data
// to be carried over rather than as paint.
TVN_BLEND_INLINE Source ReshapeAs(int32_t m, const Lum4Variant& v, uint32_t r, uint32_t g, uint32_t b,
                                  uint32_t a, bool sameMode) {
  Source s{{r, g, b}, a, m, false};
  if (m <= kLastColourMode) return s;
  const uint32_t O = AlphaLayerOpacity;

  if (sameMode) {
    switch (m) {
      case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
      case 41: case 42: case 43: case 71:
        if (a != 0) s.replace = true;
        return s;
      case 40:
        if (a != 0) s.mode = 1;
        return s;
      case 44: case 48: case 70:
        if (a < 0x1FFF)
          s.e = 0;
        else if (a > 0x23FE)
          s.replace = true;
        else
          s.mode = 1;
        return s;
      case 45: case 46: case 47:
        if (a > 0x1FFE)
          s.replace = true;
        else
          s.e = 0;
        return s;
      case 72:
        if (a <= 0x7F00)
          s.e = 0;
        else
          s.replace = true;
        return s;
      default:  // 73, 74, 75 reshape as usual
        break;
    }
  }

  switch (m) {
    case 32:  // "Alpha Normal"
      break;
    case 33:  // "Alpha Filter"
      s.c[0] = s.c[1] = s.c[2] = 65535;
      s.e = 65535 - a;
      break;
    case 34: case 71:  // "Alpha Black Outline", "Alpha Overlay Outline"
      if (a > 0 && a < 0xFF00) {
        s.c[0] = s.c[1] = s.c[2] = 0;
        s.e = O;
      }
      break;
    case 35: case 36:  // "Alpha Outline Tint 1/2"
      if (a == 0)
        s.e = 0;
      else if (a >= 0x2FFF)
        s.e = O;
      else
        s.e = 65535 - a;
      break;
    case 37:  // "Alpha Invert"
      if (a != 0) s.e = 65535 - a;
      break;
    case 38:  // "Alpha Shader"
      if (a != 0) {
        s.c[0] = s.c[1] = s.c[2] = a;
        s.e = O;
      }
      break;
    case 39: case 41:  // "Alpha Shader Color", "Alpha Shader Texture2"
      if (a != 0) {
        ShaderColour(s.c, a);
        s.e = O;
      }
      if (m == 41) s.mode = 28;
      break;
    case 40:  // "Alpha Lum Highlight"
      if (a != 0) {
        if (a >= 0x7FFF && (r + g + b) / 3 > 8000) {
          const double f = double(a - 0x7FFF) * (1.0 / 32767.0) * double(AlphaLumHighlightStrength);
          LightenAll(s.c, f);
        }
        s.e = Min65535(TruncU32(double(a) * double(AlphaLumHighlightTransparent)));
      }
      break;
    case 42:  // "Alpha Highlight Texture2"
      if (a != 0) {
        if (a >= 0x7FFF) {
          const uint32_t d = 2 * a - 0xFFFE;
          for (int i = 0; i < 3; ++i) s.c[i] = Min65535(s.c[i] + d);
          s.e = O;
        } else {
          const uint32_t t = (0x7FFF - a) * 2;
          s.e = a < t ? 0u : a - t;
        }
      }
      s.mode = 28;
      break;
    case 43:  // "Alpha Smooth"
      if (a != 0) {
        if (a < 0x7FFF) {
          const uint32_t t = (0x7FFF - a) * 4;
          s.e = a < t ? 0u : a - t;
        } else {
          s.e = O;
        }
      }
      break;
    case 44:  // "Alpha Smooth2"
      s.e = SmoothRamp(a, O);
      break;
    case 45: case 46: case 47:  // "Alpha Smooth Lum", "... Lum2", "... Lum3"
      SmoothLumColour(s.c, a, m);
      s.e = a > 0x1FFE ? O : 0u;
      break;
    case 48:  // the "Alpha Smooth Lum4" family
      if (a > 0x1FFE) Lum4Colour(s.c, a, v);
      s.e = SmoothRamp(a, O);
      break;
    case 70:  // "Alpha Smooth Lum5"
      SmoothLumColour(s.c, a, 45);
      s.e = SmoothRamp(a, O);
      break;
    case 72:  // "Alpha Highlight"
      if (a > 0x7F00) s.e = 0;
      break;
    case 73:  // "Layer Mask": modulates the layer below, never paints itself
      s.e = 0;
      break;
    case 74:  // "Luminance Alpha"
      s.e = (r + g + b) / 3;
      s.c[0] = s.c[1] = s.c[2] = 65535;
      break;
    case 75:  // "Luminance Alpha Invert"
      s.e = 65535 - (r + g + b) / 3;
      s.c[0] = s.c[1] = s.c[2] = 0;
      break;
    default:  // numbers without a name paint like "Alpha Normal"
      break;
  }
  return s;
}

// Reshaping for any mode number (steps 2 and 3).
TVN_BLEND_INLINE Source Reshape(uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t mode, bool sameMode) {
  return ReshapeAs(FamilyMode(mode), VariantOf(mode), r, g, b, a, sameMode);
}

// Step 4. Opacities 255 and 256 leave the coverage as it is.
TVN_BLEND_INLINE uint32_t ApplyOpacity(uint32_t e, int32_t opacity) {
  if (opacity < 255) e = (uint32_t(opacity + 1) * e) >> 8;
  return e;
}

// Steps 5 to 7. destinationAlpha is A0 (a caller holding its destination in
// floating point passes 0 while it is empty, any other value once it is
// not); testMode is the mode of the transparent-destination test (see
// TransparentTest).
TVN_BLEND_INLINE Outcome Classify(const Source& s, uint32_t destinationAlpha, int32_t testMode) {
  if (destinationAlpha == 0 || s.replace) {
    if (ClearsTransparentDestination(testMode) || s.e == 0) return Outcome::Clear;
    return Outcome::Copy;
  }
  if (s.e == 0) return Outcome::Keep;
  if (s.e >= kOpaqueCoverage && s.mode == 0) return Outcome::Copy;
  return Outcome::Blend;
}

// ---- the floating blend (step 8) ------------------------------------------------

TVN_BLEND_INLINE FloatSource MakeFloatSource(const Source& s) {
  FloatSource f;
  f.sa = double(s.e) / kAlphaScale;
  for (int i = 0; i < 3; ++i) {
    f.c[i] = s.c[i];
    f.s[i] = double(s.c[i]) / kColourScale;
    f.sc[i] = double(s.c[i]) * f.sa / kColourScale;
  }
  return f;
}

// A 16-bit destination pixel in the blend's units: Da = A0 / 65535,
// Dc = C0 * Da / 65280.
TVN_BLEND_INLINE FloatPixel FloatFromPixel16(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  FloatPixel d;
  d.a = double(A) / kAlphaScale;
  d.c[0] = double(R) * d.a / kColourScale;
  d.c[1] = double(G) * d.a / kColourScale;
  d.c[2] = double(B) * d.a / kColourScale;
  return d;
}

// A blend result as the destination of the next blend, without going
// through integers (the page view carries its running colour this way).
TVN_BLEND_INLINE FloatPixel Premultiplied(const FloatResult& r) {
  return FloatPixel{{r.c[0] * r.a, r.c[1] * r.a, r.c[2] * r.a}, r.a};
}

// The result in 16-bit values: colour trunc(c * 65280) (never above 0xFF00),
// alpha trunc(a * 65535).
TVN_BLEND_INLINE void ToPixel16(const FloatResult& r, uint32_t out[4]) {
  for (int i = 0; i < 3; ++i) out[i] = uint32_t(r.c[i] * kColourScale);
  out[3] = uint32_t(r.a * kAlphaScale);
}

// N for the hue/saturation/lightness modes 22..26: the source from its
// straight colour, the destination from its premultiplied colour, mixed in
// single precision.
TVN_BLEND_INLINE void HslMix(int32_t mode, const FloatSource& S, const FloatPixel& D, double N[3]) {
  float sh = 0, ss = 0, sl = 0, dh = 0, ds = 0, dl = 0;
  RGBToHSLFloat(float(S.s[0]), float(S.s[1]), float(S.s[2]), sh, ss, sl);
  float h, s, l;
  if (mode == 22) {  // "Colorize": source hue and saturation, lightness of the destination's luma
    const double y = (3.0 * D.c[0] + 4.0 * D.c[1] + D.c[2]) / 8.0;
    h = sh;
    s = ss;
    l = float(y);
  } else {
    RGBToHSLFloat(float(D.c[0]), float(D.c[1]), float(D.c[2]), dh, ds, dl);
    switch (mode) {
      case 23: h = sh; s = ds; l = dl; break;  // "HSL Hue"
      case 24: h = dh; s = ss; l = dl; break;  // "HSL Sat"
      case 25: h = dh; s = ds; l = sl; break;  // "HSL Lum"
      default: h = sh; s = ss; l = dl; break;  // 26 "HSL Color"
    }
  }
  float nr = 0, ng = 0, nb = 0;
  HSLToRGBFloat(h, s, l, nr, ng, nb);
  N[0] = nr;
  N[1] = ng;
  N[2] = nb;
}

// Lays S over D with working mode `mode`: the colour formula, result alpha,
// and the un-premultiplication, each held to 0..1.
TVN_BLEND_INLINE FloatResult BlendFloat(int32_t mode, const FloatSource& S, const FloatPixel& D) {
  const double Sa = S.sa, Da = D.a;
  const double* Sc = S.sc;
  const double* Dc = D.c;
  double C[3];
  double Ra = (1.0 - Da) * Sa + Da;  // "standard"

  switch (mode) {
    case 1:  // "Multiply"
      for (int i = 0; i < 3; ++i) C[i] = Sc[i] * Dc[i] + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
      break;
    case 2:  // "Screen"
      for (int i = 0; i < 3; ++i) C[i] = Sc[i] + Dc[i] - Sc[i] * Dc[i];
      break;
    case 3:  // "Darken"
      for (int i = 0; i < 3; ++i)
        C[i] = Dc[i] * Sa <= Sc[i] * Da ? Dc[i] + Sc[i] * (1.0 - Da) : Sc[i] + Dc[i] * (1.0 - Sa);
      break;
    case 4:  // "Lighten"
      for (int i = 0; i < 3; ++i)
        C[i] = Sc[i] * Da <= Dc[i] * Sa ? Dc[i] + Sc[i] * (1.0 - Da) : Sc[i] + Dc[i] * (1.0 - Sa);
      break;
    case 5:  // "Difference"
      for (int i = 0; i < 3; ++i) {
        const double p = Sc[i] * Da, q = Dc[i] * Sa;
        C[i] = Sc[i] + Dc[i] - 2.0 * (p < q ? p : q);
      }
      break;
    case 6: case 7:  // "Negation", "Exclusion"
      for (int i = 0; i < 3; ++i)
        C[i] = Sc[i] * Da + Dc[i] * Sa - 2.0 * Sc[i] * Dc[i] + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
      break;
    case 8: case 9: case 10:  // "AND", "OR", "XOR" on 16-bit integers
      for (int i = 0; i < 3; ++i) {
        const uint32_t p = TruncU32(Sc[i] * Sa * 65535.0);
        const uint32_t q = TruncU32(Dc[i] * 65535.0);
        const uint32_t v = mode == 8 ? (p & q) : mode == 9 ? (p | q) : (p ^ q);
        C[i] = double(v) / 65535.0;
      }
      break;
    case 11: case 12:  // "Overlay" (by the destination), "Hard Light" (by the source)
      for (int i = 0; i < 3; ++i) {
        const bool upper = mode == 11 ? 2.0 * Dc[i] >= Da : 2.0 * Sc[i] >= Sa;
        if (upper)
          C[i] = Sa * Da - 2.0 * (Da - Dc[i]) * (Sa - Sc[i]) + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
        else
          C[i] = 2.0 * Sc[i] * Dc[i] + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
      }
      break;
    case 13:  // "Soft Light"
      for (int i = 0; i < 3; ++i) {
        const double m = Dc[i] / Da;
        const double rest = Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
        if (2.0 * Sc[i] < Sa)
          C[i] = Dc[i] * (Sa + (2.0 * Sc[i] - Sa) * (1.0 - m)) + rest;
        else if (8.0 * Dc[i] <= Da)
          C[i] = Dc[i] * (Sa + (2.0 * Sc[i] - Sa) * (1.0 - m) * (3.0 - 8.0 * m)) + rest;
        else
          C[i] = Dc[i] * Sa + (2.0 * Sc[i] - Sa) * (std::sqrt(m) * Da - Dc[i]) + rest;
      }
      break;
    case 14:  // "Dodge"
      for (int i = 0; i < 3; ++i) {
        if (Sc[i] * Da + Dc[i] * Sa >= Sa * Da)
          C[i] = Sa * Da + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
        else
          C[i] = Dc[i] * Sa / (1.0 - Sc[i] / Sa) + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
      }
      break;
    case 15:  // "Burn"
      for (int i = 0; i < 3; ++i) {
        if (Sc[i] * Da + Dc[i] * Sa > Sa * Da)
          C[i] = Sa * (Sc[i] * Da + Dc[i] * Sa - Sa * Da) / Sc[i] + Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
        else
          C[i] = Sc[i] * (1.0 - Da) + Dc[i] * (1.0 - Sa);
      }
      break;
    case 18:  // "Add"
      for (int i = 0; i < 3; ++i) C[i] = Sc[i] + Dc[i];
      Ra = Sa + Da;
      break;
    case 19:  // "Subtract"
      for (int i = 0; i < 3; ++i) C[i] = Sc[i] + Dc[i] - Sa * Da;
      Ra = Sa + Da;
      break;
    case 20: case 21: {  // "Color", "Hard Color"
      const double l = (Dc[0] + Dc[1] + Dc[2]) / 3.0;
      for (int i = 0; i < 3; ++i)
        C[i] = mode == 20 ? Sc[i] + (l - 0.5) * Sa + Dc[i] * (1.0 - Sa)
                          : Sc[i] + 1.75 * (l - 0.5) * Sa + Dc[i] * (1.0 - Sa);
      Ra = Da;
      break;
    }
    case 22: case 23: case 24: case 25: case 26: {  // "Colorize" and the HSL modes
      double N[3];
      HslMix(mode, S, D, N);
      for (int i = 0; i < 3; ++i) C[i] = N[i] * Sa + Dc[i] * (1.0 - Sa);
      Ra = Da;
      break;
    }
    case 27: case 28: {  // "Texturize", "Texturize2": the source's grey shifts the destination
      const double Dn[3] = {Dc[0] / Da, Dc[1] / Da, Dc[2] / Da};
      const double t = double(S.c[0] + S.c[1] + S.c[2]) / (3.0 * kColourScale);
      if (mode == 27) {
        const double l = (Dn[0] + Dn[1] + Dn[2]) / 3.0 + (t - 0.5) * Sa;
        for (int i = 0; i < 3; ++i) C[i] = Dn[i] + 1.75 * (l - 0.5) * Sa;
      } else {
        for (int i = 0; i < 3; ++i) C[i] = Dn[i] + 1.75 * (t - 0.5) * Sa;
      }
      Ra = Da;
      break;
    }
    case 29:  // "Texturize3": the destination recomputed from itself
      for (int i = 0; i < 3; ++i) C[i] = Dc[i];
      Ra = Da;
      break;
    default:  // "Normal", "Reflect", "Glow", "Silhoulette", 31 and every alpha mode
      for (int i = 0; i < 3; ++i) C[i] = Sc[i] + Dc[i] * (1.0 - Sa);
      break;
  }

  FloatResult out;
  Ra = Unit(Ra);
  for (int i = 0; i < 3; ++i) out.c[i] = Ra > 0.0 ? Unit(C[i] / Ra) : 0.0;
  out.a = Ra;
  return out;
}

// ---- the whole rule on 16-bit values ------------------------------------------

// Steps 2 to 9 over the destination d (R, G, B, A), for a source whose skip
// test (step 1) the caller has made. family and v as for ReshapeAs; layerMode
// is the caller's mode (used by TransparentTest::LayerMode). Results are held
// to 16 bits. Returns false when the destination stays as it was.
TVN_BLEND_INLINE bool BlendPixel16As(int32_t family, const Lum4Variant& v, int32_t layerMode, uint32_t d[4],
                                     uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t opacity,
                                     bool lockAlpha, bool sameMode, TransparentTest test) {
  Source s = ReshapeAs(family, v, r, g, b, a, sameMode);
  s.e = ApplyOpacity(s.e, opacity);
  const int32_t testMode = test == TransparentTest::WorkingMode ? s.mode : layerMode;
  uint32_t out[4];
  switch (Classify(s, d[3], testMode)) {
    case Outcome::Keep:
      return false;
    case Outcome::Clear:
      out[0] = out[1] = out[2] = out[3] = 0;
      break;
    case Outcome::Copy:
      out[0] = s.c[0];
      out[1] = s.c[1];
      out[2] = s.c[2];
      out[3] = s.e;
      break;
    default:
      ToPixel16(BlendFloat(s.mode, MakeFloatSource(s), FloatFromPixel16(d[0], d[1], d[2], d[3])), out);
      break;
  }
  d[0] = Saturate16(out[0]);
  d[1] = Saturate16(out[1]);
  d[2] = Saturate16(out[2]);
  if (!lockAlpha) d[3] = Saturate16(out[3]);
  return true;
}

TVN_BLEND_INLINE bool BlendPixel16(uint32_t d[4], uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t mode,
                                   int32_t opacity, bool lockAlpha, bool sameMode, TransparentTest test) {
  return BlendPixel16As(FamilyMode(mode), VariantOf(mode), mode, d, r, g, b, a, opacity, lockAlpha, sameMode,
                        test);
}

// The single-pixel rule as the exported TVN_MergePixel applies it: a is the
// strength-weighted source alpha; the transparent-destination test uses the
// working mode.
TVN_BLEND_INLINE bool MergePixel16(uint32_t d[4], uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t mode,
                                   int32_t opacity, bool lockAlpha) {
  if (Skips(a, mode)) return false;
  return BlendPixel16(d, r, g, b, a, mode, opacity, lockAlpha, false, TransparentTest::WorkingMode);
}

// One pixel of the rectangle compositor: skip on the stored alpha, layer
// mask (mask may be null; only a mask pixel with non-zero alpha modulates),
// strength, then the rule with the layer's own mode for the transparent
// test. src, mask, dst point at RGBA64 pixels.
TVN_BLEND_INLINE void CompositePixelAs(int32_t family, const Lum4Variant& v, int32_t mode, const uint16_t* src,
                                       const uint16_t* mask, uint16_t* dst, int32_t opacity, uint32_t strength,
                                       bool lockAlpha, bool sameMode) {
  uint32_t a = src[3];
  if (Skips(a, mode)) return;
  if (mask && mask[3] != 0) a = MaskedAlpha(a, mask[0], mask[1], mask[2]);
  a = StrengthAlpha(a, strength);
  uint32_t d[4] = {dst[0], dst[1], dst[2], dst[3]};
  if (!BlendPixel16As(family, v, mode, d, src[0], src[1], src[2], a, opacity, lockAlpha, sameMode,
                      TransparentTest::LayerMode))
    return;
  dst[0] = uint16_t(d[0]);
  dst[1] = uint16_t(d[1]);
  dst[2] = uint16_t(d[2]);
  if (!lockAlpha) dst[3] = uint16_t(d[3]);
}

// The generic forms, out of line: what the compositor's fast rows are
// checked against.
void CompositePixel(int32_t mode, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t opacity,
                    uint32_t strength, bool lockAlpha, bool sameMode);
bool MergePixelGeneric(uint32_t d[4], uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t mode,
                       int32_t opacity, bool lockAlpha);

}  // namespace tvn::blend
