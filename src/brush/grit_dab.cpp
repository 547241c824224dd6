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
  const uint32_t* colStart;  // per-row start positions
  const uint32_t* lumStart;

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
void PaintRow(const Dab& d, int32_t r, int32_t kBegin, int32_t kEnd) {
  const int32_t y = d.y0 + r;
  const int32_t rowSy = d.map[r];
  const bool rowOff = y < 0 || y >= d.H;
  uint16_t* const trow = rowOff ? nullptr : d.target + int64_t(y) * d.tStride;
  const int64_t prow = int64_t(y) * d.W;

  JitterReader col{d.colTab, d.colLen, 0}, lum{d.lumTab, d.lumLen, 0};
  if constexpr (kJitter) {
    if (d.colTab) col.pos = d.colStart[r];
    if (d.lumTab) lum.pos = d.lumStart[r];
  }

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

    // Remix: the blend buffer takes up the canvas under it.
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

using RowFn = void (*)(const Dab&, int32_t, int32_t, int32_t);

constexpr int kAnyPlain = -1;

template <bool kBlend, int kPlain>
constexpr RowFn FastRow() {
  return &PaintRow<false, false, false, kBlend, false, kPlain>;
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
  d.shape = ShapePlane;
  d.target = target->pixels;
  d.tStride = target->stride;

  uint16_t* bb = (BlendStrength != 0 && !TempDisableBlend) ? UsableBlendBuffer() : nullptr;
  d.blending = bb != nullptr;
  d.bb = bb;
  d.bbStride = CurrentBlendBuffer ? CurrentBlendBuffer->stride : 0;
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

  // Each row draws its jitter start positions in row order. They are all
  // drawn here on the calling thread, so a parallel dab reads exactly what
  // the same dab painted on one thread reads, and the generator moves on as
  // it would.
  uint32_t colStart[kMaxScaleMap], lumStart[kMaxScaleMap];
  if (d.pcv || d.plv) {
    for (int32_t r = 0; r < d.ss; ++r) {
      if (d.pcv) colStart[r] = JitterStart(d.colLen);
      if (d.plv) lumStart[r] = JitterStart(d.lumLen);
    }
  }
  d.colStart = colStart;
  d.lumStart = lumStart;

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

  // Rows write disjoint pixels; the blend buffer is disjoint per row only
  // when every row and column samples its own shape pixel (no scaling, no
  // rotation), so a remixing dab that scales or rotates stays on one thread.
  const bool sharedBuffer = d.remix && (d.ss != d.size || d.rotate);
  const int32_t rows = rEnd - rBegin;
  const bool parallel = d.ss > kParallelRows && !sharedBuffer && rows > 0;
#pragma omp parallel for schedule(static) if (parallel)
  for (int32_t r = rBegin; r < rEnd; ++r) row(d, r, kBegin, kEnd);
}

// ---- Mask dabs ----------------------------------------------------------------

void PaintMaskDab(int32_t x, int32_t y) {
  if (!BrushReady() || !MaskPlane || !CentreUsable(x, y)) return;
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
  if (cx0 < cx1 && cy0 < cy1) GrowDirtyRect(cx0, cy0, cx1, cy1);

  uint16_t* bb = (BlendStrength != 0 && !TempDisableBlend) ? UsableBlendBuffer() : nullptr;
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
