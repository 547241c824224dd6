// Grit dabs: the dab compositor against a straightforward model of it, the
// write rules and locks, jitter, grit, the dirty rectangle and the paint
// layer's extents, the mask dab, the specialised row loops against the
// general one, a parallel dab against the same dab on one thread, and bad
// input.
//
// The model (struct Model) walks every dab row by row and pixel by pixel the
// plain way: no clipping, no specialised loops, wide integers where the dab
// uses 32-bit ones. It copies its inputs from the brush state and the page
// before the dab and is compared with what the engine painted. A few values
// are also worked out by hand, to anchor the model itself.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "brush/brush_state.h"
#include "brush/grit_dab.h"
#include "brush/state.h"
#include "core/alloc.h"
#include "core/random.h"
#include "core/state.h"
#include "fixture.h"
#include "mask/state.h"
#include "undo/state.h"

namespace {

using u32 = uint32_t;

// The brush's generator: state x 214013 + 2531011, bits 16..30.
struct Lcg {
  uint32_t s;
  // Unsigned wrap-around at 32 bits is part of the sequence. Seed 1 gives s = 2745024 and returns
  // 41. The whole word s, not the 15-bit result, is the state that ExpectEqualsModel compares with
  // the engine's, so one draw too many or too few shows up there.
  int32_t Next() {
    s = s * 214013u + 2531011u;
    return int32_t((s >> 16) & 0x7FFF);
  }
};

// Takes a signed 64-bit value so that a jitter sum below zero is still negative here and becomes 0
// instead of wrapping. 0xFF00 + 256 is 0x10000 and comes back as 0xFFFF.
u32 Clamp16(int64_t v) { return v < 0 ? 0u : v > 0xFFFF ? 0xFFFFu : u32(v); }
u32 Min(u32 a, u32 b) { return a < b ? a : b; }

// Per-pixel lightness jitter of one channel (factor from byte b), in single
// precision.
u32 Lightness(u32 c, int32_t amount, u32 b) {
  // The factor is centred on one half, which leaves the channel as it is. Amount 100 gives (0..99
  // + 78) / 256, about 0.30 to 0.69. Amount 600 gives (0..255 - 172) / 256, which can be negative
  // and stays below one half, so it can only darken. The amount must be at least 1, because it is
  // the divisor of the remainder.
  const float f = float(int32_t(b % u32(amount)) + 128 - (amount >> 1)) / 256.0f;
  float v;
  // Above one half the channel moves toward 65535, below it toward 0, by twice the distance from
  // one half. c = 0x8000 with f = 0.75 goes half of the way up, to 49151.
  if (f > 0.5f)
    v = float(c) + float(65535 - c) * (2.0f * (f - 0.5f));
  else
    v = float(c) - float(c) * (2.0f * (0.5f - f));
  // The limits come before the conversion because converting a negative float to an unsigned
  // integer is undefined in C++. Amounts above 256 do reach negative values.
  if (v < 0) return 0;
  if (v > 65535) return 65535;
  return u32(v);
}

// Paint 0 squares the underlying value and full paint takes its square root: d = 0x4000 gives
// 0x1000 and about 0x8000. The result is truncated and then compared bit for bit with the engine,
// so moving this to double could change the last unit.
u32 SoftLight(u32 s, u32 d) {
  const float sp = float(s) / 65535.0f, dp = float(d) / 65535.0f;
  const float r = sp < 0.5f ? dp * (2.0f * sp + dp * (1.0f - 2.0f * sp))
                            : std::sqrt(dp) * (2.0f * sp - 1.0f) + 2.0f * dp * (1.0f - sp);
  return u32(r * 65535.0f);
}

// Everything a dab reads and writes, copied out of the engine.
struct Model {
  // maxb is the side of the brush buffers and therefore the row step of the shape plane, whatever
  // the current brush size is.
  int32_t W = 0, H = 0, maxb = 0;
  bool paintLayer = false;
  std::vector<uint16_t> target;  // W x H RGBA64
  // Both rectangles hold x0, y0, x1, y1 with the right and bottom sides exclusive.
  int32_t ext[4] = {};
  int32_t dirty[4] = {};
  bool maskEnabled = false;
  std::vector<uint16_t> mask;
  std::vector<uint8_t> texture;  // empty: none
  std::vector<uint16_t> blend;   // the current blend buffer; empty: none
  // Counted in 16-bit values, not in pixels or bytes: cell (sx, sy) starts at sy x blendStride +
  // sx x 4.
  int64_t blendStride = 0;
  bool lockAlpha = false;
  int32_t layerIndex = 0;

  // size is the side of the stored shape and ss the side of the dab on the page. map turns a dab
  // cell into a shape cell, so the two sides may differ.
  int32_t size = 0, ss = 0;
  std::vector<int32_t> map;
  std::vector<uint16_t> shape;
  int32_t gritSize = 0, density = 0, gritCountdown = 0, gritLength = 0;
  // -1 means that no plane has been picked yet.
  int32_t gritPlane = -1, gritRow = 0, gritCol = 0;
  std::vector<std::vector<uint8_t>> gritPlanes;
  // alpha only decides whether coverage is scaled; alpha128 is the factor, in 128ths. Alpha 50
  // goes with 64, half coverage.
  int32_t alpha = 0, alpha128 = 0;
  uint16_t color[4] = {};
  uint16_t bankR[4] = {}, bankG[4] = {}, bankB[4] = {};
  int32_t colorVary = 0, pcv = 0, plv = 0;
  std::vector<uint8_t> colTab, lumTab;
  int32_t solid = 0, imageBrush = 0, alphaLevel = 0, alphaLocked = 0, colorLocked = 0, blobLocked = 0;
  // bs and bsi are the two weights, in 256ths, of paint and target when the blend buffer takes up
  // colour: strength 150 goes with 106. pci weighs the buffer's colour against the primary colour
  // in the same way.
  int32_t bs = 0, bsi = 0, bpcs = 0, pci = 0;
  uint8_t remix = 0;
  // V and Wv weigh the mode's result against the plain paint in 256ths. shift is used by mode 295
  // alone and may be negative.
  int32_t mode = 0, V = 0, Wv = 0, shift = 0;
  int32_t rotateMode = 0;
  float cosv = 0, sinv = 0;
  uint8_t tempDisable = 0, erase = 0, maskMaker = 0;
  // The seed 1 is a placeholder; Capture overwrites it with the engine's state.
  Lcg rng{1};

  // Has to run after the scene is set up and before the engine paints. The planes and tables are
  // copied, not referenced, so the engine's dab cannot change what the model starts from.
  static Model Capture() {
    using namespace tvn;
    Model m;
    m.W = PageWidth;
    m.H = PageHeight;
    m.maxb = MaxBrushSize;
    m.paintLayer = PaintLayer.pixels != nullptr;
    // A paint layer with pixels takes the dab in place of the current layer. Target() makes the
    // same choice, so the model and the comparison look at the same pixels.
    const LayerRecord* T = m.paintLayer ? &PaintLayer : CurrentLayer;
    if (T && T->pixels) m.target.assign(T->pixels, T->pixels + int64_t(m.W) * m.H * 4);
    m.ext[0] = PaintLayer.x0, m.ext[1] = PaintLayer.y0, m.ext[2] = PaintLayer.x1, m.ext[3] = PaintLayer.y1;
    m.dirty[0] = DirtyRect.x0, m.dirty[1] = DirtyRect.y0, m.dirty[2] = DirtyRect.x1, m.dirty[3] = DirtyRect.y1;
    m.maskEnabled = MaskEnabled != 0;
    if (MaskPlane) m.mask.assign(MaskPlane, MaskPlane + int64_t(m.W) * m.H);
    if (TexturePlane) m.texture.assign(TexturePlane, TexturePlane + int64_t(m.W) * m.H);
    // Leaves blend empty when there is no buffer, which ExpectEqualsModel reads as nothing to
    // compare. The copy takes maxb x maxb pixels of four channels.
    if (CurrentBlendBuffer && CurrentBlendBuffer->pixels) {
      m.blend.assign(CurrentBlendBuffer->pixels, CurrentBlendBuffer->pixels + int64_t(m.maxb) * m.maxb * 4);
      m.blendStride = CurrentBlendBuffer->stride;
    }
    m.lockAlpha = CurrentLayer && CurrentLayer->lockAlpha;
    m.layerIndex = CurrentLayerIndex;
    m.size = Size;
    m.ss = ScaledSize;
    m.map.assign(ScaleMap, ScaleMap + kMaxScaleMap);
    m.shape.assign(ShapePlane, ShapePlane + int64_t(m.maxb) * m.maxb);
    m.gritSize = GritSize;
    m.density = DensityLevel;
    m.gritCountdown = GritCountdown;
    m.gritLength = GritLength;
    m.gritPlane = GritCurrentPlane;
    m.gritRow = GritRowOffset;
    m.gritCol = GritColOffset;
    // A plane has 25 cells more than the brush buffers in each direction, which leaves room for
    // row and column offsets of 0 to 24.
    for (uint8_t* p : GritPlanes) m.gritPlanes.emplace_back(p, p + (int64_t(m.maxb) + 25) * (m.maxb + 25));
    m.alpha = Alpha;
    m.alpha128 = Alpha128;
    std::memcpy(m.color, Color, sizeof m.color);
    std::memcpy(m.bankR, ColorBanks.R, sizeof m.bankR);
    std::memcpy(m.bankG, ColorBanks.G, sizeof m.bankG);
    std::memcpy(m.bankB, ColorBanks.B, sizeof m.bankB);
    m.colorVary = ColorVary;
    m.pcv = PixColorVary;
    m.plv = PixLumVary;
    if (PixColorVaryTable.data)
      m.colTab.assign(PixColorVaryTable.data, PixColorVaryTable.data + PixColorVaryTable.length);
    if (PixLumVaryTable.data) m.lumTab.assign(PixLumVaryTable.data, PixLumVaryTable.data + PixLumVaryTable.length);
    m.solid = SolidBrushMode;
    m.imageBrush = ImageBrushMode;
    m.alphaLevel = AlphaLevel;
    m.alphaLocked = AlphaLocked;
    m.colorLocked = ColorLocked;
    m.blobLocked = BlobLocked;
    m.bs = BlendStrength;
    m.bsi = BlendStrengthInverse;
    m.bpcs = BlendPrimaryColorStrength;
    m.pci = PrimaryColorInverse;
    m.remix = BlendRemix;
    m.mode = MixMode;
    m.V = MixValue;
    m.Wv = MixValueInverse;
    m.shift = MixShift;
    m.rotateMode = RotateBrushMode;
    m.cosv = RotateCos;
    m.sinv = RotateSin;
    m.tempDisable = TempDisableBlend;
    m.erase = EraseModeOn;
    m.maskMaker = MaskMakerOn;
    // Starting from the engine's own state lets the model make the same draws, provided it makes
    // them in the same order.
    m.rng.s = RandState();
    return m;
  }

  // The order of the draws is plane, row offset, column offset. Swapping two of them would pick
  // another pattern and break the match with the engine.
  void PickGrit() {
    int32_t k;
    // Draws again until the plane differs from the current one, so the number of draws varies.
    // With gritPlane at -1 the first draw is accepted.
    do {
      k = rng.Next() % 20;
    } while (k == gritPlane);
    gritPlane = k;
    gritRow = rng.Next() % 25;
    gritCol = rng.Next() % 25;
    gritCountdown = gritLength;
  }
  // Rows step by maxb although a plane is larger. The highest index is (maxb + 23) x maxb + maxb +
  // 23, which stays below the (maxb + 25) squared bytes that Capture copied.
  uint8_t Grit(int64_t idx) const {
    return gritPlanes[size_t(gritPlane)][size_t(int64_t(gritRow) * maxb + gritCol + idx)];
  }

  // Shape position of dab cell (k, row), rotated when asked.
  void ShapePos(int32_t k, int32_t row, int32_t* sx, int32_t* sy) const {
    *sx = map[size_t(k)];
    *sy = map[size_t(row)];
    // Turns the shape position about size / 2. With size 20, cosv 0 and sinv 1, cell (12, 5) has u
    // = 2 and v = -5 and samples (15, 12). The products are doubles and are cut toward zero, so
    // several dab cells can land on one shape cell.
    if (rotateMode == 1) {
      const int32_t half = size / 2;
      const int32_t u = *sx - half, v = *sy - half;
      const int32_t rx = half + int32_t(double(u) * double(cosv) - double(v) * double(sinv));
      const int32_t ry = half + int32_t(double(v) * double(cosv) + double(u) * double(sinv));
      // A turned position outside the shape falls back to the unturned one. At 45 degrees with
      // size 20 the corner (0, 0) turns to (10, -4), so it keeps sampling (0, 0).
      if (rx >= 0 && rx < size && ry >= 0 && ry < size) *sx = rx, *sy = ry;
    }
  }

  // The effect family's result, all three stages; d is pre-tinted in place.
  void Effect(u32 c, const u32* s, u32* d, u32* o) const {
    // The original alpha is kept aside for the alpha results. The tint below changes d's colour,
    // and the caller uses that changed colour again for the blend buffer.
    const u32 dA = d[3];
    if (dA == 0) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (dA < 0xFFFF) {
      // A half-clear target is drawn toward the paint before the mode sees it, by three times its
      // missing alpha. With dA = 0x8000 and c = 0xFFFF, t is 0x7FFE and three times that stops at
      // 0xFFFF, so paint 0x8000 makes d 0x7FFF whatever it was.
      const u32 t = ((0xFFFF - dA) * c) >> 16;
      const u32 t3 = Min(3 * t, 0xFFFF);
      for (int i = 0; i < 3; ++i) d[i] = ((((0xFFFF - t3) * d[i]) >> 8) + ((t3 * s[i]) >> 8)) >> 8;
    }
    // What the coverage step at the end blends back in. It is a copy because mode 340 replaces it
    // with grey while d has to stay as it is for the caller.
    u32 under[3] = {d[0], d[1], d[2]};
    // In this family an erase is a result alpha of 0. The coverage step then lowers the target's
    // alpha according to c.
    u32 oA = erase ? 0 : s[3];
    // Signed, because the ramps of modes 252 and 425 subtract from it.
    const int32_t L = (int32_t(s[0]) + int32_t(s[1]) + int32_t(s[2])) / 3;
    // A weighted brightness, (3R + 4G + B) / 8, used by modes 387 and 388 to compare paint with
    // target. The other modes go by the plain mean L.
    auto luma = [](const u32* v) { return (v[2] + 3 * v[0] + 4 * v[1]) >> 3; };
    u32 X[3];
    // kMix weighs X against the paint by V and Wv, kFinal takes X as it is, and kKeep goes back to
    // the underlying colour and alpha.
    enum { kMix, kFinal, kKeep } how = kMix;
    auto bank = [&](int i) { X[0] = bankR[i], X[1] = bankG[i], X[2] = bankB[i]; };
    auto paint = [&] { X[0] = s[0], X[1] = s[1], X[2] = s[2]; };
    auto under3 = [&] { X[0] = under[0], X[1] = under[1], X[2] = under[2]; };
    switch (mode) {
      case 249: bank(L >= 0x7FFF ? 1 : 0); break;
      case 250: bank(L < 0x5555 ? 0 : L < 0xAAAA ? 1 : 2); break;
      case 251: bank(L < 0x3FFF ? 0 : L < 0x7FFF ? 1 : L < 0xBFFF ? 2 : 3); break;
      // A ramp from bank 0 through bank 1 to bank 2. L = 0x4000 gives t = 128, half of banks 0 and
      // 1. L = 0x7FFF takes the upper half with t = 0, exactly bank 1, and L = 0xFFFF gives t =
      // 256, exactly bank 2.
      case 252: {
        const bool low = L < 0x7FFF;
        const u32 t = low ? u32(2 * L) >> 8 : u32(2 * L - 0xFFFE) >> 8;
        const int a = low ? 0 : 1;
        X[0] = (u32(bankR[a]) * (256 - t) + u32(bankR[a + 1]) * t) >> 8;
        X[1] = (u32(bankG[a]) * (256 - t) + u32(bankG[a + 1]) * t) >> 8;
        X[2] = (u32(bankB[a]) * (256 - t) + u32(bankB[a + 1]) * t) >> 8;
        break;
      }
      case 253: if (L < 0x7FFF) bank(0); else under3(); break;
      case 254: if (L <= 0x7FFF) under3(); else bank(0); break;
      case 255: if (L < 0x4FFF) bank(0); else if (L > 0xBFFF) bank(1); else paint(); break;
      case 256: if (L < 0x4FFF) how = kKeep; else paint(); break;
      case 257: if (L > 0xBFFF) how = kKeep; else paint(); break;
      case 258: if (L < 0x4FFF || L > 0xBFFF) how = kKeep; else paint(); break;
      case 259: if (L > 0x2FFF) how = kKeep; else bank(0); break;
      case 260: if (L >= 0xDFFF) bank(0); else how = kKeep; break;
      // Shifting down and up again clears the low bits: shift 12 turns 0xAB00 into 0xA000. The &
      // 31 maps a negative shift into 0..31, since C++ leaves shifts by a negative count
      // undefined; -1 becomes 31 and clears the channel.
      case 295:
        for (int i = 0; i < 3; ++i) X[i] = u32((int32_t(s[i]) >> (shift & 31)) << (shift & 31));
        how = kFinal;
        break;
      // Moves the paint's brightness into alpha over a fixed grey. Setting under to the same grey
      // keeps the target's own colour from showing through at partial coverage.
      case 340:
        X[0] = X[1] = X[2] = 0x7FFF;
        under[0] = under[1] = under[2] = 0x7FFF;
        oA = u32(L);
        how = kFinal;
        break;
      case 387: if (luma(d) < luma(s)) under3(); else paint(); break;
      case 388: if (luma(d) > luma(s)) under3(); else paint(); break;
      // Scales the dab's current colour by the paint's brightness: toward black below 0x7FFF,
      // toward white above. L = 0x4000 gives the factor 128 of 256, half the colour. It reads
      // color, which carries no jitter.
      case 425:
        for (int i = 0; i < 3; ++i) {
          if (L < 0x7FFF) {
            X[i] = (u32(color[i]) * (u32(2 * L) >> 8)) >> 8;
          } else {
            // At L = 0x7FFF the difference is -2, which the shift turns into -1. Held at 0 it
            // gives the colour unchanged, where -1 converted to unsigned would be a huge factor.
            const int32_t t = std::max(0, (2 * L - 0x10000) >> 8);
            X[i] = (u32(color[i]) * u32(256 - t) + 0xFFFFu * u32(t)) >> 8;
          }
        }
        break;
      default:
        if ((mode >= 34 && mode <= 48) || mode == 261 || mode == 262) {
          for (int i = 0; i < 3; ++i) {
            // 64 bits, so that products, the shift by 16 and negative differences fit without
            // wrapping.
            const int64_t S = s[i], D = under[i];
            int64_t x = 0;
            switch (mode) {
              // Screen: for S = D = 0x8000 the product 0x7FFF x 0x7FFF >> 16 is 0x3FFF and the
              // result 0xC000.
              case 34: x = 0xFFFF - (((0xFFFF - S) * (0xFFFF - D)) >> 16); break;
              case 35: x = std::min(S, D); break;
              case 36: x = std::max(S, D); break;
              case 37: x = std::abs(D - S); break;
              case 38: x = 0xFFFF - std::abs(0xFFFF - D - S); break;
              case 39: x = S + D - ((S * D) >> 15); break;
              // Modes 40 and 41 share both formulas and differ in the operand that picks between
              // them: the target for 40, the paint for 41. In mode 40 a target of exactly 0x7FFF
              // takes the upper formula and gives S itself.
              case 40: x = D < 0x7FFF ? (S * D) >> 15 : 0xFFFF - (((0xFFFF - S) * (0xFFFF - D)) >> 15); break;
              case 41: x = S < 0x7FFF ? (S * D) >> 15 : 0xFFFF - (((0xFFFF - S) * (0xFFFF - D)) >> 15); break;
              case 42: x = SoftLight(u32(S), u32(D)); break;
              // Modes 43, 45 and 46 divide by a distance from 0xFFFF. The full value is answered
              // separately, as the divisor would be 0, and larger quotients stop at 0xFFFF.
              case 43: x = S < 0xFFFF ? std::min<int64_t>((D << 16) / (0xFFFF - S), 0xFFFF) : 0xFFFF; break;
              // The quotient can exceed 16 bits when S is small, and then the result is 0. S = 0
              // has no quotient and gives 0 too.
              case 44:
                if (S == 0) x = 0;
                else x = ((0xFFFF - D) << 16) / S < 65536 ? 0xFFFF - ((0xFFFF - D) << 16) / S : 0;
                break;
              case 45: x = S < 0xFFFF ? std::min<int64_t>((D * D) / (0xFFFF - S), 0xFFFF) : 0xFFFF; break;
              case 46: x = D < 0xFFFF ? std::min<int64_t>((S * S) / (0xFFFF - D), 0xFFFF) : 0xFFFF; break;
              case 47: x = std::min<int64_t>(S + D, 0xFFFF); break;
              case 48: x = std::max<int64_t>(S + D - 0xFFFF, 0); break;
              // Rounds the paint to four levels, and mode 262 to three. Neither looks at the
              // target.
              case 261: x = S < 0x2AAA ? 0 : S < 0x7FFF ? 0x5555 : S < 0xD555 ? 0xAAAA : 0xFFFF; break;
              case 262: x = S < 0x5555 ? 0 : S < 0xAAAA ? 0x7FFF : 0xFFFF; break;
            }
            X[i] = u32(x);
          }
        } else {
          // A mode above 33 with no rule still passes through the coverage step below.
          how = kKeep;  // numbers without a result
        }
    }
    if (how == kMix) {
      // Each product loses its low bits before the sum, so two equal whites need not give white:
      // with Wv = 1 and V = 255 the terms are 4095 and 1044464, and the result is 0xFFFE.
      for (int i = 0; i < 3; ++i) o[i] = (((u32(Wv) * s[i]) >> 4) + ((u32(V) * X[i]) >> 4)) >> 4;
    } else if (how == kFinal) {
      o[0] = X[0], o[1] = X[1], o[2] = X[2];
    } else {
      o[0] = under[0], o[1] = under[1], o[2] = under[2];
      oA = dA;
    }
    // Full coverage skips this step and leaves the result exact. Below it the colour gains 1, so
    // even a kept pixel can change: under = 0x7FFF at c = 0x8000 becomes 0x8000. White plus 1
    // would leave 16 bits, hence the limit. Alpha gets no such 1.
    if (c < 0xFFFF) {
      for (int i = 0; i < 3; ++i)
        o[i] = Min(((((c * o[i]) >> 8) + (((0x10000 - c) * under[i]) >> 8)) >> 8) + 1, 0xFFFF);
      oA = (((oA * c) >> 8) + (((0x10000 - c) * dA) >> 8)) >> 8;
    }
    o[3] = oA;
  }

  // Covers the modes up to 33: 32 paints over or smears, the rest, negative numbers included,
  // multiply. The order of the branches matters. A clear target comes first, and the smear comes
  // before the erase, so an erasing dab that blends in mode 32 gets its alpha from the smear
  // formula.
  void Plain(u32 c, const u32* s, const u32* d, bool blending, u32* o) const {
    const u32 dA = d[3];
    // Exact division by 65535, in 64 bits. The multiply branch uses it where the other branches
    // shift by 16, so the two differ in rounding.
    auto q = [](uint64_t v) { return u32(v / 65535); };
    // A clear pixel has no colour worth mixing, so the paint's colour is taken whole and coverage
    // goes into alpha alone. This also keeps a zero alpha out of the divisions below.
    if (dA == 0) {
      o[0] = s[0], o[1] = s[1], o[2] = s[2];
      o[3] = (c * s[3]) >> 16;
    } else if (mode == 32 && blending) {
      o[3] = ((((0x10000 - c) * dA) >> 8) + ((c * s[3]) >> 8)) >> 8;
      for (int i = 0; i < 3; ++i)
        o[i] = s[3] == 0 ? d[i] : ((((0x10000 - c) * d[i]) >> 8) + ((c * s[i]) >> 8)) >> 8;
    } else if (erase) {
      o[0] = d[0], o[1] = d[1], o[2] = d[2];
      o[3] = ((0xFFFF - c) * dA) >> 16;
    } else if (mode == 32) {
      const u32 a = (c * s[3]) >> 16;
      // dA is above 0 here and o[3] is at least dA, so the division below has a divisor.
      o[3] = (((0xFFFF - dA) * a) >> 16) + dA;
      for (int i = 0; i < 3; ++i) {
        // Both colours are weighted by their alpha first, and dividing by the new alpha undoes it.
        // S is at most a and the masked term at most (0xFFFF - a) << 16, so their sum fits in 32
        // bits. Rounding can still push the quotient to 0x10000, which is why it is limited.
        const u32 S = (a * s[i]) >> 16, D = (d[i] * dA) >> 16;
        o[i] = Min(((((0xFFFF - a) * D) & 0xFFFF0000u) + (S << 16)) / o[3], 0xFFFF);
      }
    } else {
      const u32 a = q(uint64_t(c) * s[3]);
      o[3] = q(uint64_t(0xFFFF - dA) * a) + dA;
      for (int i = 0; i < 3; ++i) {
        // Three shares make up the colour: target where there is no paint, paint where there is no
        // target, and the product where both are present. The sum is in 64 bits because it is
        // multiplied by 0xFFFF before the division.
        const u32 S = (a * s[i]) >> 16, D = (d[i] * dA) >> 16;
        o[i] = u32((uint64_t(q(uint64_t(0xFFFF - a) * D)) + q(uint64_t(0xFFFF - dA) * S) + q(uint64_t(D) * S)) *
                   0xFFFF / o[3]);
      }
    }
  }

  // Widens the rectangle and does not clip it. Clipping is up to the caller: Dab passes raw
  // corners, MaskDab clipped ones.
  void Grow(int32_t* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    r[0] = std::min(r[0], x0), r[1] = std::min(r[1], y0);
    r[2] = std::max(r[2], x1), r[3] = std::max(r[3], y1);
  }

  // Paints one dab into the copies. The random draws come in a fixed order that has to match the
  // engine's: dab colour, grit pattern, then for each row the colour position and the lightness
  // position.
  void Dab(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
    // Drops the low byte of each argument: 0xA1FF paints as 0xA100.
    color[0] = uint16_t(r & 0xFF00), color[1] = uint16_t(g & 0xFF00), color[2] = uint16_t(b & 0xFF00);
    color[3] = 0xFFFF;
    // The colour is already stored at this point because the mask dab derives its value from it.
    // Returning here also skips the clearing of the one-dab switches at the end.
    if (maskMaker) {
      MaskDab(x, y);
      return;
    }
    // For an odd side the centre is the middle cell: ss = 5 at x = 12 covers 10 to 14, with x1 =
    // 15. For an even side the extra cell lies on the left.
    const int32_t x0 = x - ss / 2, y0 = y - ss / 2, x1 = x0 + ss, y1 = y0 + ss;
    const bool blending = bs != 0 && !tempDisable;
    // A direct dab multiplies its coverage by the mask. An indirect one, which builds up in the
    // paint layer, ignores the mask in its coverage and caps the written alpha with it instead.
    const bool direct = blending || erase || !paintLayer;
    u32 dc[4] = {color[0], color[1], color[2], color[3]};
    if (colorVary >= 1) {
      // One draw shifts all four channels by the same multiple of 256. Alpha starts at 0xFFFF, so
      // a positive shift leaves it there and a negative one makes the dab weaker.
      const int32_t rr = rng.Next() % colorVary;
      const int64_t delta = int64_t(colorVary / 2 - rr) * 256;
      for (u32& v : dc) v = Clamp16(int64_t(v) + delta);
    }
    // Comes after the jitter, so an erasing dab still uses up its draw and leaves the generator
    // where a painting dab would.
    if (erase) dc[0] = dc[1] = dc[2] = 0xFFFF, dc[3] = 0;
    if (gritSize != 0 && gritCountdown < 1) PickGrit();
    u32 premul[4] = {};
    if (bpcs > 0)
      for (int i = 0; i < 4; ++i) premul[i] = dc[i] * u32(bpcs);
    // A dab whose exclusive end just reaches the page's side counts as an edge dab although no
    // pixel is off the page. That matters for the clamp of the extents below.
    const bool edge = x0 < 0 || y0 < 0 || x1 >= W || y1 >= H;
    Grow(dirty, x0, y0, x1, y1);
    if (paintLayer) {
      Grow(ext, x0, y0, x1, y1);
      // The whole rectangle is clamped, not just this dab's share, so an edge dab also pulls in
      // extents that were set beyond the page earlier.
      if (edge) {
        ext[0] = std::clamp(ext[0], 0, W), ext[2] = std::clamp(ext[2], 0, W);
        ext[1] = std::clamp(ext[1], 0, H), ext[3] = std::clamp(ext[3], 0, H);
      }
    }
    // Rows and pixels off the page are walked as well. They still draw their jitter positions and
    // can still change the blend buffer.
    for (int32_t row = 0; row < ss; ++row) {
      const int32_t py = y0 + row;
      size_t colPos = 0, lumPos = 0;
      // Each row starts reading the jitter tables at a random place. The draw is made even if the
      // row goes on to paint nothing.
      if (pcv >= 1) colPos = size_t(rng.Next() % maxb);
      if (plv >= 1) lumPos = size_t(rng.Next() % maxb);
      for (int32_t k = 0; k < ss; ++k) {
        const int32_t px = x0 + k;
        int32_t sx, sy;
        ShapePos(k, row, &sx, &sy);
        const int64_t idx = int64_t(sy) * maxb + sx;
        // Comes before the table reads, so a pixel that grit leaves out does not use up a jitter
        // byte. The same holds for the zero-coverage test further down. Moving either would shift
        // the jitter of the rest of the row.
        if (gritSize != 0 && Grit(idx) > density) continue;
        u32 c = shape[size_t(idx)];
        if (alpha < 100) c = (c * u32(alpha128)) >> 7;
        const bool off = edge && (px < 0 || py < 0 || px >= W || py >= H);
        // Off the page, texture and mask have no value, so coverage passes unchanged and the mask
        // counts as full.
        u32 m = 0xFFFF;
        if (!off) {
          const int64_t at = int64_t(py) * W + px;
          // A texture byte of 0xFF has to be skipped: (0xFF x 0xFFFF) >> 8 is 0xFEFF and would
          // weaken full coverage.
          if (!texture.empty() && texture[size_t(at)] < 0xFF) c = (texture[size_t(at)] * c) >> 8;
          if (maskEnabled) {
            m = mask[size_t(at)];
            if (direct && m < 0xFFFF) c = (m * c) >> 16;
          }
        }
        if (c == 0) continue;
        // Comes after the zero test, so solid mode raises any coverage that is left to full but
        // does not bring back a pixel removed by shape, texture or mask.
        if (solid) c = 0xFFFF;

        u32 s[4];
        uint16_t* P = nullptr;
        if (blending) {
          // The buffer is addressed by shape cell, not by page pixel, so it follows the brush
          // through scaling and rotation. P stays at hand for the write-back below.
          P = &blend[size_t(int64_t(sy) * blendStride + int64_t(sx) * 4)];
          for (int i = 0; i < 4; ++i) s[i] = P[i];
          // Moves the buffer's alpha into the coverage and makes the paint opaque: c = 0xFFFF with
          // alpha 0x8000 gives c = 0x7FFF. The minimum of 1 keeps the pixel in play, since the
          // zero test is already behind it.
          if (imageBrush && s[3] < 0xFFFF) {
            c = std::max<u32>((c * s[3]) >> 16, 1);
            s[3] = 0xFFFF;
          }
          if (pcv >= 1) {
            const u32 byte = colTab[colPos++ % colTab.size()];
            // With pcv = 200 the offsets run from 200 x 128 down to -198 x 128. The source is a
            // byte, so amounts well above 256 only raise: 999 gives (998 - 2 x byte) x 128, at
            // least 488 x 128. Amount 1 gives 0.
            const int64_t delta = (int64_t(pcv & ~1) - 2 * int64_t(byte % u32(pcv))) * 128;
            for (int i = 0; i < 3; ++i) s[i] = Clamp16(int64_t(s[i]) + delta);
          }
          if (plv >= 1) {
            const u32 byte = lumTab[lumPos++ % lumTab.size()];
            for (int i = 0; i < 3; ++i) s[i] = Lightness(s[i], plv, byte);
          }
          // Mixes the dab's own colour into the buffer's after the jitter. premul already holds
          // that colour times its strength, and alpha is mixed like the colour channels.
          if (bpcs != 0)
            for (int i = 0; i < 4; ++i) s[i] = (s[i] * u32(pci) + premul[i]) >> 8;
        } else {
          for (int i = 0; i < 4; ++i) s[i] = dc[i];
          if (pcv >= 1) {
            const u32 byte = colTab[colPos++ % colTab.size()];
            const int64_t delta = (int64_t(pcv & ~1) - 2 * int64_t(byte % u32(pcv))) * 128;
            // All four channels, unlike the blending case above, which leaves the buffer's alpha
            // alone.
            for (int i = 0; i < 4; ++i) s[i] = Clamp16(int64_t(dc[i]) + delta);
          }
          if (plv >= 1) {
            const u32 byte = lumTab[lumPos++ % lumTab.size()];
            // Starts from dc, not from s, so with both kinds of jitter on the lightness result
            // replaces the jittered colour, and only alpha keeps the colour jitter. The colour
            // table has advanced all the same.
            for (int i = 0; i < 3; ++i) s[i] = Lightness(dc[i], plv, byte);
          }
        }

        // An off-page pixel has no target and counts as clear, which leaves d at zero and lets the
        // blend buffer still be updated from the paint.
        uint16_t* T = off ? nullptr : &target[size_t((int64_t(py) * W + px) * 4)];
        u32 d[4] = {0, 0, 0, 0};
        if (T)
          for (int i = 0; i < 4; ++i) d[i] = T[i];
        const u32 dA = d[3];
        u32 o[4];
        if (mode > 33)
          Effect(c, s, d, o);
        else
          Plain(c, s, d, blending, o);

        // Runs before the off-page test below, so the buffer changes there too. Cells can be met
        // more than once in a rotated dab, and a later pixel then reads what an earlier one
        // stored, which makes the row-by-row order part of the result.
        if (blending && remix) {
          // Where one side is clear, the other side's colour is copied whole and only its alpha is
          // weighted, so that the meaningless colour of a clear pixel does not leak in.
          if (s[3] == 0) {
            P[0] = uint16_t(d[0]), P[1] = uint16_t(d[1]), P[2] = uint16_t(d[2]);
            P[3] = uint16_t((dA * u32(bsi)) >> 8);
          } else if (dA == 0) {
            P[0] = uint16_t(s[0]), P[1] = uint16_t(s[1]), P[2] = uint16_t(s[2]);
            P[3] = uint16_t((s[3] * u32(bs)) >> 8);
          } else {
            // The added 1 offsets the truncation and needs the limit: white mixed with white would
            // otherwise reach 0x10000 and wrap to 0.
            for (int i = 0; i < 3; ++i) P[i] = uint16_t(Min(((d[i] * u32(bsi) + s[i] * u32(bs)) >> 8) + 1, 0xFFFF));
            P[3] = uint16_t((s[3] * u32(bs) + dA * u32(bsi)) >> 8);
          }
        }
        if (!T) continue;
        // An erase writes alpha and leaves the colour. With the blob lock, alpha up to 0x1FFF
        // stays as it is and higher alpha does not fall below 0x2400, so a result of 0x1000 is
        // stored as 0x2400.
        if (erase) {
          if (!blobLocked)
            T[3] = uint16_t(o[3]);
          else if (dA > 0x1FFF)
            T[3] = uint16_t(std::max<u32>(o[3], 0x2400));
          continue;
        }
        if (!colorLocked) T[0] = uint16_t(o[0]), T[1] = uint16_t(o[1]), T[2] = uint16_t(o[2]);
        // The paint layer ignores the layer's lock, the brush's alpha lock and the background
        // rule. Without one, layer 1 keeps its alpha.
        const bool alphaOk = paintLayer || (!lockAlpha && alphaLocked == 0 && layerIndex > 1);
        // The blob lock wants the alpha above 0x1FFF both before and after, so paint neither grows
        // the blob nor drops pixels out of it.
        if (alphaOk && (!blobLocked || (dA > 0x1FFF && o[3] > 0x1FFF))) {
          // A set level replaces the computed alpha. The store keeps its low 16 bits, so 0x12345
          // is written as 0x2345. The mask cap is applied first, to the full number.
          u32 a = alphaLevel >= 1 ? u32(alphaLevel) : o[3];
          if (!direct && maskEnabled) a = Min(a, m);
          T[3] = uint16_t(a);
        }
      }
    }
    // These three switches last for one dab; the engine is expected to clear them as well.
    tempDisable = erase = maskMaker = 0;
  }

  // Paints a single value into the mask. Unlike Dab it clips to the page first, so rows off the
  // page make no draws and change nothing in the blend buffer.
  void MaskDab(int32_t x, int32_t y) {
    const int32_t x0 = x - ss / 2, y0 = y - ss / 2;
    const int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const int32_t cx1 = std::min(x0 + ss, W), cy1 = std::min(y0 + ss, H);
    const int32_t lum = (int32_t(color[0]) + color[1] + color[2]) / 3;
    // Dark colours give high mask values: means up to 0xFF give 0xFFFF and white, 0xFF00, gives 0.
    // For 0x8000, 0x4000, 0x2000 the mean is 0x4AAA and the value 0xB456.
    int64_t v = lum <= 0xFF ? 0xFFFF : 0xFF00 - lum;
    if (colorVary >= 1) v += int64_t(colorVary / 2 - rng.Next() % colorVary) * 256;
    u32 value = Clamp16(v);
    // Set after the jitter draw, so erasing does not change the number of draws.
    if (erase) value = 0xFFFF;
    if (gritSize != 0 && gritCountdown < 1) PickGrit();
    const u32 premul = bpcs > 0 ? value * u32(bpcs) : 0;
    // The dirty rectangle grows by the clipped area here, where Dab adds the unclipped one.
    Grow(dirty, cx0, cy0, cx1, cy1);
    const bool blending = bs != 0 && !tempDisable;
    for (int32_t py = cy0; py < cy1; ++py) {
      size_t colPos = 0, lumPos = 0;
      if (pcv >= 1) colPos = size_t(rng.Next() % maxb);
      if (plv >= 1) lumPos = size_t(rng.Next() % maxb);
      for (int32_t px = cx0; px < cx1; ++px) {
        int32_t sx, sy;
        // Offsets are taken from the unclipped corner, so a dab cut by the page's edge still
        // samples the right part of the shape.
        ShapePos(px - x0, py - y0, &sx, &sy);
        const int64_t idx = int64_t(sy) * maxb + sx;
        if (gritSize != 0 && Grit(idx) > density) continue;
        u32 c = shape[size_t(idx)];
        if (alpha < 100) c = (c * u32(alpha128)) >> 7;
        const int64_t at = int64_t(py) * W + px;
        if (!texture.empty() && texture[size_t(at)] < 0xFF) c = (texture[size_t(at)] * c) >> 8;
        if (c == 0) continue;
        if (solid) c = 0xFFFF;
        // A mask dab reads the buffer rows as runs of single 16-bit values: neighbouring cells are
        // one value apart, not four, and a row is maxb x 4 values long.
        uint16_t* B = blending ? &blend[size_t(int64_t(sy) * maxb * 4 + sx)] : nullptr;
        u32 q = B ? *B : value;
        if (pcv >= 1) {
          const u32 byte = colTab[colPos++ % colTab.size()];
          // The same steps as in Dab, written another way: (pcv / 2 - byte % pcv) x 256.
          q = Clamp16(int64_t(q) + (int64_t(pcv >> 1) - int64_t(byte % u32(pcv))) * 256);
        }
        // With a buffer, lightness builds on the colour jitter. Without one it starts again from
        // the dab's value and replaces it.
        if (plv >= 1) q = Lightness(B ? q : value, plv, lumTab[lumPos++ % lumTab.size()]);
        if (B && bpcs != 0) q = (q * u32(pci) + premul) >> 8;
        const u32 m = mask[size_t(at)];
        // m is the old mask value, blended toward q by coverage: c = 0x8000 goes half of the way.
        // The buffer line below uses the same old value, not the one just stored.
        mask[size_t(at)] = uint16_t(((((0x10000 - c) * m) >> 8) + ((q * c) >> 8)) >> 8);
        if (B && remix) *B = uint16_t(Min(((u32(bs) * q + m * u32(bsi)) >> 8) + 1, 0xFFFF));
      }
    }
    // The erase and mask switches stay as they were, so a series of mask dabs needs them set once.
    tempDisable = 0;
  }
};

class BrushDabTest : public PageTest {
 protected:
  // The brush state is global and outlives a test, so it is reset before the fixture sets up and
  // again before it tears down.
  void SetUp() override {
    ResetBrush();
    PageTest::SetUp();
  }
  void TearDown() override {
    ResetBrush();
    PageTest::TearDown();
  }

  // The brush as the library loads it, then a plain tool.
  static void ResetBrush() {
    using namespace tvn;
    // Both switches off lets the engine choose its own row routine.
    dab::ForceGeneralPath = false;
    dab::DisableVectorRows = false;
    Size = ScaledSize = 0;
    GritSize = GritCellThreshold = GritDotThreshold = GritLength = GritCountdown = DensityLevel = 0;
    // No plane is current, so the first pick may take any of them.
    GritCurrentPlane = -1;
    GritRowOffset = GritColOffset = 0;
    GritCurrent = nullptr;
    Alpha = Alpha128 = 0;
    ColorBanks = {};
    ColorVary = PixColorVary = PixLumVary = 0;
    // The jitter tables are released through the library's own function instead of just having
    // their lengths zeroed.
    DeleteRandArrayBtye(&PixColorVaryTable);
    DeleteRandArrayBtye(&PixLumVaryTable);
    SolidBrushMode = ImageBrushMode = AlphaLevel = AlphaLocked = ColorLocked = BlobLocked = 0;
    BlendStrength = BlendStrengthInverse = BlendPrimaryColorStrength = PrimaryColorInverse = 0;
    BlendRemix = 0;
    MixMode = MixValue = MixValueInverse = MixLevel10 = MixShift = 0;
    RotateBrushMode = RotateAngle = 0;
    RotateCos = RotateSin = RotateRadians = 0;
    TempDisableBlend = EraseModeOn = MaskMakerOn = 0;
    RandomSeed = 0;
  }

  // A fresh brush on a page with a background and layer 2 selected, and
  // optionally a paint layer.
  void Page(int32_t w, int32_t h, int32_t maxb, bool paintLayer) {
    // Resetting first means that successive cases in one test do not inherit modes or locks from
    // each other. A failing ASSERT below leaves this helper only, not the calling test.
    ResetBrush();
    CreatePage(w, h, maxb);
    ASSERT_EQ(TVN_CreateLayer(1, w, h), 1);
    ASSERT_EQ(TVN_CreateLayer(2, w, h), 1);
    TVN_SetLayer(2);
    if (paintLayer) TVN_CreatePaintLayer(100, 100, "Normal");
    // Done after the layers exist, so the rectangle starts empty and then shows the dab's growth
    // alone.
    tvn::ResetDirtyRect();
    TVN_SetAlpha(100);
    TVN_SetMixMode(32, 256);
  }
  // A brush of side `size` whose shape is given by shape(x, y).
  static void Brush(int32_t size, const std::function<uint16_t(int32_t, int32_t)>& shape) {
    // Sets the size through the library before writing cells. The rows of the shape plane are
    // MaxBrushSize apart, not size.
    TVN_SetSize(size);
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x) tvn::ShapePlane[y * tvn::MaxBrushSize + x] = shape(x, y);
  }
  // Has to agree with the choice of layer in Model::Capture.
  static LayerRecord& Target() { return tvn::PaintLayer.pixels ? tvn::PaintLayer : *tvn::CurrentLayer; }
  static uint16_t* TPx(int32_t x, int32_t y) {
    LayerRecord& L = Target();
    return L.pixels + int64_t(y) * L.stride + int64_t(x) * 4;
  }

  // Deterministic content: random target, shape, mask, texture and blend
  // buffer values, biased toward the values where the arithmetic turns
  // (0, full, just around the blob-lock threshold).
  static uint16_t Pick(Lcg& g, int kind) {
    // A draw has 15 bits, so one alone could not reach 0x8000. Shifting it and adding a bit from a
    // second one covers the whole 16-bit range.
    const uint32_t r = uint32_t(g.Next()) << 1 | (uint32_t(g.Next()) & 1);
    // Five of the nine kinds aim at special values and the other four give any value.
    switch (kind % 9) {
      case 0: return 0;
      case 1: return 0xFFFF;
      // 0x1F00 to 0x24FF, which spans both blob-lock limits, 0x1FFF and 0x2400.
      case 2: return uint16_t(0x1F00 + r % 0x600);
      case 3: return uint16_t(0xFF00 + r % 0x100);
      case 4: return kTurns[r % (sizeof kTurns / sizeof kTurns[0])];
      default: return uint16_t(r);
    }
  }
  // Values at which the modes change branch, and their neighbours.
  static constexpr uint16_t kTurns[] = {1,      0x7FFE, 0x7FFF, 0x8000, 0x2AA9, 0x2AAA, 0x5554, 0x5555, 0xAAA9,
                                        0xAAAA, 0xD554, 0xD555, 0x1FFF, 0x2000, 0x23FF, 0x2400, 0xFFFE, 0xFF00};
  // The same seed gives the same pixels, which lets a scene be rebuilt exactly for each row
  // routine.
  static void FillPixels(uint16_t* p, int64_t count, uint32_t seed) {
    Lcg g{seed};
    for (int64_t i = 0; i < count; ++i)
      for (int c = 0; c < 4; ++c) p[i * 4 + c] = Pick(g, g.Next());
  }
  static void FillTarget(uint32_t seed) {
    FillPixels(Target().pixels, tvn::PagePixels(), seed);
    // The covered layer gets other content than the paint layer, so that ExpectDab can tell when a
    // dab writes to the wrong one.
    if (tvn::PaintLayer.pixels) FillPixels(tvn::CurrentLayer->pixels, tvn::PagePixels(), seed + 7);
  }
  // Random shape values for the current Size (ScaledSize and the map stay).
  static void FillShape(uint32_t seed) {
    // Writes the cells directly and covers the unscaled Size, because a scaled dab samples from
    // the whole shape.
    Lcg g{seed};
    for (int32_t y = 0; y < tvn::Size; ++y)
      for (int32_t x = 0; x < tvn::Size; ++x) tvn::ShapePlane[y * tvn::MaxBrushSize + x] = Pick(g, g.Next());
  }
  static void FillMask(uint32_t seed) {
    Lcg g{seed};
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = Pick(g, g.Next());
  }
  static void FillTexture(uint32_t seed) {
    // Creates the plane on first use. It then stays until TVN_DeleteTexture, which the tests call
    // before a case that should run without texture.
    if (!tvn::TexturePlane) tvn::TexturePlane = tvn::x_NewCharUndoReduce(tvn::PagePixels());
    Lcg g{seed};
    // About a third of the bytes are 0xFF, the value that leaves coverage alone, so both texture
    // branches are met.
    for (int64_t i = 0; i < tvn::PagePixels(); ++i)
      tvn::TexturePlane[i] = uint8_t(g.Next() % 3 == 0 ? 0xFF : g.Next());
  }
  static void FillBlendBuffer(uint32_t seed) {
    FillPixels(tvn::CurrentBlendBuffer->pixels, int64_t(tvn::MaxBrushSize) * tvn::MaxBrushSize, seed);
  }

  // The engine's state after a dab equals the model's.
  static void ExpectEqualsModel(const Model& m, const char* what) {
    using namespace tvn;
    SCOPED_TRACE(what);
    const LayerRecord& T = Target();
    // Stops after five differing channels, so a broken dab does not flood the log.
    int64_t bad = 0;
    for (int64_t i = 0; i < PagePixels() * 4 && bad < 5; ++i)
      if (T.pixels[i] != m.target[size_t(i)]) {
        ++bad;
        ADD_FAILURE() << "pixel (" << (i / 4) % PageWidth << ", " << (i / 4) / PageWidth << ") channel " << i % 4
                      << ": " << std::hex << T.pixels[i] << " expected " << m.target[size_t(i)];
      }
    if (!m.blend.empty()) {
      EXPECT_TRUE(std::equal(m.blend.begin(), m.blend.end(), CurrentBlendBuffer->pixels)) << "blend buffer";
    }
    if (!m.mask.empty()) {
      EXPECT_TRUE(std::equal(m.mask.begin(), m.mask.end(), MaskPlane)) << "mask";
    }
    EXPECT_EQ(DirtyRect.x0, m.dirty[0]);
    EXPECT_EQ(DirtyRect.y0, m.dirty[1]);
    EXPECT_EQ(DirtyRect.x1, m.dirty[2]);
    EXPECT_EQ(DirtyRect.y1, m.dirty[3]);
    if (m.paintLayer) {
      EXPECT_EQ(PaintLayer.x0, m.ext[0]);
      EXPECT_EQ(PaintLayer.y0, m.ext[1]);
      EXPECT_EQ(PaintLayer.x1, m.ext[2]);
      EXPECT_EQ(PaintLayer.y1, m.ext[3]);
    }
    // Equal states mean that the engine made as many draws as the model, even where the extra
    // draws would not show in the pixels.
    EXPECT_EQ(RandState(), m.rng.s) << "generator";
    EXPECT_EQ(GritCountdown, m.gritCountdown);
    EXPECT_EQ(GritCurrentPlane, m.gritPlane);
    EXPECT_EQ(GritRowOffset, m.gritRow);
    EXPECT_EQ(GritColOffset, m.gritCol);
    EXPECT_EQ(std::memcmp(Color, m.color, sizeof m.color), 0) << "colour";
    // Checks that the one-dab switches were cleared, or kept for a mask dab, as the model has it.
    EXPECT_EQ(TempDisableBlend, m.tempDisable);
    EXPECT_EQ(EraseModeOn, m.erase);
    EXPECT_EQ(MaskMakerOn, m.maskMaker);
  }

  // Sets the scene up and paints one dab three times over, each time after
  // setting the scene up again: through the general row routine, through the
  // specialised scalar rows and through the vector rows where the processor
  // has them; compares each with the model.
  void ExpectDab(const std::function<void()>& scene, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b,
                 bool paints = true) {
    const char* const paths[] = {"general rows", "specialised scalar rows", "vector rows"};
    for (int path = 0; path < 3; ++path) {
      // Rebuilds everything the previous pass painted over and switched off. A scene must
      // therefore set the one-dab switches itself each time.
      scene();
      tvn::dab::ForceGeneralPath = path == 0;
      tvn::dab::DisableVectorRows = path == 1;
      // Taken between the scene and the engine's dab. The second copy, before, serves to check
      // that the scene makes the model change something, so a case that paints nothing cannot pass
      // unnoticed.
      Model m = Model::Capture();
      const Model before = m;
      std::vector<uint16_t> under;
      // With a paint layer the current layer must come through the dab untouched; this copy is
      // what it is held against.
      if (tvn::PaintLayer.pixels)
        under.assign(tvn::CurrentLayer->pixels, tvn::CurrentLayer->pixels + tvn::PagePixels() * 4);
      // The engine and the model run independently from here, as the model owns copies of its
      // inputs.
      TVN_DrawDabGrit(x, y, r, g, b);
      m.Dab(x, y, r, g, b);
      ExpectEqualsModel(m, paths[path]);
      // The scene is one where the dab has work to do.
      EXPECT_EQ(paints, m.target != before.target || m.mask != before.mask || m.blend != before.blend);
      if (!under.empty()) {
        EXPECT_TRUE(std::equal(under.begin(), under.end(), tvn::CurrentLayer->pixels)) << "layer under the paint layer";
      }
      // Dabs painted directly by a test should use the engine's own choice of rows again.
      tvn::dab::ForceGeneralPath = false;
      tvn::dab::DisableVectorRows = false;
    }
  }
};

// ---- Hand-worked values -------------------------------------------------------

TEST_F(BrushDabTest, HandWorkedPixels) {
  Page(16, 8, 8, false);
  // One cell, so the dab covers exactly the pixel at its centre.
  Brush(1, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  struct Case {
    const char* what;
    int32_t mode, alpha;
    uint16_t shape;
    bool erase;
    uint16_t target[4];
    int32_t r;
    uint16_t expected[4];
  };
  const Case cases[] = {
      // r = 0x12FF paints 0x1200; on a clear pixel the alpha is (c x 0xFFFF) >> 16.
      {"high byte only", 32, 100, 0xFFFF, false, {0, 0, 0, 0}, 0x12FF, {0x1200, 0x3400, 0x5600, 0xFFFE}},
      // Alpha 50: c = (0x8000 x 64) >> 7 = 0x4000, alpha (0x4000 x 0xFFFF) >> 16.
      {"alpha 50", 32, 50, 0x8000, false, {0, 0, 0, 0}, 0x1200, {0x1200, 0x3400, 0x5600, 0x3FFF}},
      // Paint over: a = 0xFFFE, S' = 0xFEFE, D' = 0x2000, oA = 0xFFFE, oR = 0xFEFE0000 / 0xFFFE.
      {"paint over", 32, 100, 0xFFFF, false, {0x4000, 0x4000, 0x4000, 0x8000}, 0xFF00,
       {0xFEFF, 0x33FF, 0x55FF, 0xFFFE}},
      // Multiply: a = 0xFFFF, oA = 0x7FFF + 0x8000, oR = q(0x7FFF x 0xFEFF) + q(0x2000 x 0xFEFF).
      {"multiply", 33, 100, 0xFFFF, false, {0x4000, 0x4000, 0x4000, 0x8000}, 0xFF00, {0x9F5E, 0x207E, 0x35BE, 0xFFFF}},
      // Erasing keeps the colour; alpha ((0xFFFF - 0x8000) x 0xFFFF) >> 16.
      {"erase", 32, 100, 0x8000, true, {0x1111, 0x2222, 0x3333, 0xFFFF}, 0xFF00, {0x1111, 0x2222, 0x3333, 0x7FFE}},
      // Mode 340 on white at half coverage over a clear pixel: grey 0x7FFF + 1,
      // alpha ((0xFF00 x 0x8000) >> 8) >> 8.
      {"mode 340", 340, 100, 0x8000, false, {0, 0, 0, 0}, 0xFF00, {0x8000, 0x8000, 0x8000, 0x7F80}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Mix value 256 gives the mode's result its full weight, with no share of plain paint.
    TVN_SetMixMode(k.mode, 256);
    TVN_SetAlpha(k.alpha);
    tvn::ShapePlane[0] = k.shape;
    // Eight bytes are the four 16-bit channels of one pixel.
    std::memcpy(MutPx(2, 3, 3), k.target, 8);
    // Set again for the case that needs it, since the dab switches it off.
    if (k.erase) TVN_SetEraseModeOn();
    // Mode 340 needs equal channels so that the paint's mean is exactly 0xFF00.
    const int32_t g = k.mode == 340 ? 0xFF00 : 0x3400, b = k.mode == 340 ? 0xFF00 : 0x5600;
    TVN_DrawDabGrit(3, 3, k.r, g, b);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Px(2, 3, 3)[c], k.expected[c]) << "channel " << c;
  }
}

// ---- The plain family ---------------------------------------------------------

struct PlainCase {
  const char* what;
  int32_t mode;
  int32_t alpha;
  bool paintLayer;
  bool mask, texture;
  bool blend;            // BlendStrength 180 with a filled blend buffer
  int32_t primary;       // BlendPrimaryColorStrength
  bool remix, imageBrush;
  bool erase, solid, tempDisable;
  int32_t scaled;        // ScaledSize (Size 32)
};

// The erase's and the multiply family's rows (groups of eight and four
// pixels in the vector rows, the last one to three of a row scalar) over
// widths that leave every remainder, with BlobLocked, Alpha, mask, texture,
// solid and scaled dabs.
TEST_F(BrushDabTest, EraseAndMultiplyRowsMatchModel) {
  const struct {
    const char* what;
    bool erase;
    int32_t mode, size, scaled, alpha;
    bool blob, mask, texture, solid;
  } cases[] = {
      {"erase 13", true, 32, 13, 13, 100, false, false, false, false},
      {"erase 29, blob locked", true, 32, 29, 29, 100, true, false, false, false},
      {"erase 30, alpha 41, mask", true, 32, 30, 30, 41, false, true, false, false},
      {"erase 31, texture, blob locked", true, 32, 31, 31, 100, true, false, true, false},
      {"erase 32 scaled to 23", true, 32, 32, 23, 90, false, true, true, false},
      {"erase 27, solid", true, 32, 27, 27, 100, false, false, false, true},
      {"multiply 33, 13", false, 33, 13, 13, 100, false, false, false, false},
      {"multiply 0, 30, blob locked", false, 0, 30, 30, 100, true, false, false, false},
      {"multiply 12, 31, alpha 41, mask", false, 12, 31, 31, 41, false, true, false, false},
      {"multiply 20, 29, texture, solid", false, 20, 29, 29, 100, false, false, true, true},
      {"multiply 33 scaled to 25", false, 33, 32, 25, 77, true, true, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The largest dab here, 32 wide at (21, 19), covers x 5 to 36 and y 3 to 34, so it stays clear
    // of the edges and the rows run at full width.
    Page(44, 40, 34, false);
    TVN_SetSize(k.size);
    TVN_SetScaleSize(k.scaled);
    auto scene = [&] {
      FillShape(21);
      FillTarget(22);
      TVN_SetMixMode(k.mode, 256);
      TVN_SetAlpha(k.alpha);
      TVN_EnableMask(k.mask);
      if (k.mask) FillMask(23);
      if (k.texture) FillTexture(24);
      // No blending, so the paint is the dab's one colour.
      TVN_SetBlendStrength(0);
      TVN_SetBlobLocked(k.blob);
      TVN_SetSolidBrushMode(k.solid);
      if (k.erase) TVN_SetEraseModeOn();
      tvn::ResetDirtyRect();
    };
    ExpectDab(scene, 21, 19, 0x4000, 0x8000, 0xC000);
    TVN_SetBlobLocked(0);
    // A case that asks for no texture must not find the one from the case before.
    TVN_DeleteTexture();
  }
}

// Edge values for the vector rows' 16-bit arithmetic: a 32 x 32 shape of
// edge coverages, and pixels of edge alphas (each meeting every coverage)
// and colours, on the target and, when there is one, the blend buffer.
static const uint16_t kEdgeCover[] = {1, 2, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFF00, 0xFFFE, 0xFFFF};
// Nine pixels in a row share one alpha while the colours go on cycling. Pixel 20 with shift 0 has
// j = 2, so its alpha is 2 and its colours are 0, 1 and 0x8000. The shift moves the start along
// the alpha list: 3 begins at 0x00FF.
static void FillEdgePixels(uint16_t* t, int64_t count, int shift) {
  static const uint16_t kAlpha[] = {0, 1, 2, 0x00FF, 0x1FFF, 0x2000, 0x8000, 0xFEFF, 0xFFFE, 0xFFFF};
  static const uint16_t kColour[] = {0, 1, 0x8000, 0xFFFE, 0xFFFF};
  for (int64_t i = 0; i < count; ++i) {
    const int64_t j = i / std::size(kEdgeCover) + shift;
    t[i * 4 + 3] = kAlpha[j % std::size(kAlpha)];
    for (int c = 0; c < 3; ++c) t[i * 4 + c] = kColour[(j / std::size(kAlpha) + c + i) % std::size(kColour)];
  }
}
// The coverages step by one along a row and by three from row to row. The loops are fixed at 32,
// so the page's brush buffers must hold at least that side.
static void FillEdgeShape() {
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      tvn::ShapePlane[y * tvn::MaxBrushSize + x] = kEdgeCover[(x + 3 * y) % std::size(kEdgeCover)];
}

// Paint over divides by the new alpha; the vector rows do it from a
// reciprocal estimate. Every pairing of edge coverages with edge target
// alphas and colours, under dab colours at both ends, on a dab that samples
// one to one (sixteen pixels a group) and on a scaled one (eight a group).
TEST_F(BrushDabTest, PaintOverDivisionAtEdgeValues) {
  // Over opaque paint (every target alpha full) the rows skip the division.
  const struct {
    const char* what;
    int32_t scaled, alpha, r, g, b;
    bool opaque;
    int32_t mode;
  } cases[] = {
      {"one to one, white", 32, 100, 0xFF00, 0xFF00, 0xFF00, false, 32},
      {"one to one, black, alpha 61", 32, 61, 0, 0, 0, false, 32},
      {"one to one, mixed", 32, 100, 0x0100, 0x8000, 0xFE00, false, 32},
      {"scaled, white, alpha 99", 27, 99, 0xFF00, 0xFF00, 0xFF00, false, 32},
      {"scaled, mixed", 27, 100, 0xFF00, 0, 0x7F00, false, 32},
      {"one to one, opaque target, mixed", 32, 100, 0x0100, 0x8000, 0xFE00, true, 32},
      {"one to one, opaque target, white, alpha 61", 32, 61, 0xFF00, 0xFF00, 0xFF00, true, 32},
      {"scaled, opaque target", 27, 87, 0xFF00, 0, 0x7F00, true, 32},
      {"multiply, one to one, opaque target", 32, 100, 0xFF00, 0x8000, 0x0100, true, 33},
      {"multiply, one to one, opaque target, alpha 61", 32, 61, 0xFF00, 0xFF00, 0, true, 33},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A 32-wide dab at (17, 17) covers 1 to 32 and leaves one pixel free on each side, so it does
    // not count as an edge dab.
    Page(34, 34, 34, false);
    TVN_SetSize(32);
    TVN_SetScaleSize(k.scaled);
    auto scene = [&] {
      FillEdgeShape();
      FillEdgePixels(Target().pixels, tvn::PagePixels(), 0);
      // Replaces the edge alphas after the fill and keeps the edge colours.
      if (k.opaque)
        for (int64_t i = 0; i < tvn::PagePixels(); ++i) Target().pixels[i * 4 + 3] = 0xFFFF;
      TVN_SetMixMode(k.mode, 256);
      TVN_SetAlpha(k.alpha);
      TVN_SetBlendStrength(0);
      tvn::ResetDirtyRect();
    };
    ExpectDab(scene, 17, 17, k.r, k.g, k.b);
  }
}

// The smear and the buffer's take-up in 16-bit lanes: edge coverages,
// target and buffer pixels under BlendStrength from 1 to 256, with and
// without remix.
TEST_F(BrushDabTest, SmearAtEdgeValues) {
  const struct {
    int32_t strength;
    bool remix;
  } cases[] = {{1, true}, {128, true}, {255, true}, {256, true}, {77, false}, {256, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "strength " << k.strength << (k.remix ? " remix" : ""));
    Page(34, 34, 34, false);
    TVN_SetSize(32);
    auto scene = [&] {
      FillEdgeShape();
      FillEdgePixels(Target().pixels, tvn::PagePixels(), 0);
      // The shift of 3 starts the buffer at another alpha than the target's first pixel.
      FillEdgePixels(tvn::CurrentBlendBuffer->pixels, int64_t(tvn::MaxBrushSize) * tvn::MaxBrushSize, 3);
      TVN_SetMixMode(32, 256);
      TVN_SetBlendStrength(k.strength);
      TVN_SetBlendRemix(k.remix);
      tvn::ResetDirtyRect();
    };
    // The colour is passed in but does not show: the paint comes from the buffer and no primary
    // colour is mixed in.
    ExpectDab(scene, 17, 17, 0x1000, 0x2000, 0x3000);
  }
}

TEST_F(BrushDabTest, PlainFamilyMatchesModel) {
  const PlainCase cases[] = {
      {"paint over", 32, 100, false, false, false, false, 0, false, false, false, false, false, 32},
      {"paint over, alpha 37", 32, 37, false, false, false, false, 0, false, false, false, false, false, 32},
      {"paint over, mask and texture", 32, 100, false, true, true, false, 0, false, false, false, false, false, 32},
      {"paint over into the paint layer", 32, 80, true, true, false, false, 0, false, false, false, false, false, 32},
      {"multiply 33", 33, 100, false, false, false, false, 0, false, false, false, false, false, 32},
      {"multiply 0, texture", 0, 64, true, false, true, false, 0, false, false, false, false, false, 32},
      {"multiply -5, mask", -5, 100, false, true, false, false, 0, false, false, false, false, false, 32},
      {"solid", 32, 100, false, true, false, false, 0, false, false, false, true, false, 32},
      {"erase", 32, 100, false, true, true, false, 0, false, false, true, false, false, 32},
      {"erase, multiply, paint layer", 12, 70, true, true, false, false, 0, false, false, true, false, false, 32},
      {"smear", 32, 100, false, false, false, true, 0, false, false, false, false, false, 32},
      {"smear with primary colour", 32, 90, true, true, false, true, 100, false, false, false, false, false, 32},
      {"smear, remix", 32, 100, false, true, true, true, 0, true, false, false, false, false, 32},
      {"smear, remix, image brush", 32, 100, true, false, false, true, 60, true, true, false, false, false, 32},
      {"blend multiply, remix", 33, 100, false, false, false, true, 0, true, false, false, false, false, 32},
      {"blend, erase", 32, 100, false, false, false, true, 0, true, false, true, false, false, 32},
      {"blend switched off for one dab", 32, 100, true, true, false, true, 0, true, false, false, false, true, 32},
      {"paint over, scaled", 32, 100, true, true, true, false, 0, false, false, false, false, false, 27},
      {"smear, remix, scaled", 32, 75, false, true, false, true, 40, true, true, false, false, false, 21},
      {"multiply, scaled", 7, 100, false, false, false, false, 0, false, false, false, false, false, 30},
  };
  for (const PlainCase& k : cases) {
    SCOPED_TRACE(k.what);
    Page(40, 36, 34, k.paintLayer);
    TVN_SetSize(32);
    TVN_SetScaleSize(k.scaled);
    auto scene = [&] {
      FillShape(11);
      FillTarget(12);
      TVN_SetMixMode(k.mode, 256);
      TVN_SetAlpha(k.alpha);
      TVN_EnableMask(k.mask);
      if (k.mask) FillMask(13);
      if (k.texture) FillTexture(14);
      // Strength 0 turns blending off altogether, so the buffer is neither read nor written in
      // those cases.
      TVN_SetBlendStrength(k.blend ? 180 : 0);
      TVN_SetBlendPrimaryColorStrength(k.primary);
      TVN_SetBlendRemix(k.remix);
      TVN_SetImageBrushMode(k.imageBrush);
      TVN_SetSolidBrushMode(k.solid);
      if (k.blend) FillBlendBuffer(15);
      if (k.erase) TVN_SetEraseModeOn();
      // The dab clears this switch too, so it belongs in the scene and not before it.
      if (k.tempDisable) TVN_TempDisableBlend();
      tvn::ResetDirtyRect();
    };
    // The low byte in 0xA1FF makes sure that the engine drops it as the model does.
    ExpectDab(scene, 20, 18, 0xA1FF, 0x3300, 0xFF00);
    TVN_DeleteTexture();
  }
}

// ---- The effect family --------------------------------------------------------

TEST_F(BrushDabTest, EffectModesMatchModel) {
  // The last three numbers have no rule of their own and check that such a mode keeps the target.
  const int32_t modes[] = {34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  249, 250,
                           251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 295, 340, 387, 388, 425,
                           100, 263, 1000};
  // One page serves all the modes. The scene sets what varies between them, and the paint layer is
  // created or deleted per variant.
  Page(40, 36, 34, false);
  TVN_SetSize(32);
  TVN_SetColorBanks(10, 200, 30, 250, 5, 128, 0, 0, 0, 255, 255, 255);
  struct Variant {
    int32_t value;
    bool blend, erase, paintLayer;
  };
  const Variant variants[] = {{256, false, false, false}, {100, true, false, false}, {0, true, false, true},
                              {181, false, true, false},  {256, true, true, true}};
  for (const Variant& v : variants) {
    if (v.paintLayer)
      TVN_CreatePaintLayer(100, 100, "Normal");
    else
      TVN_DeletePaintLayer();
    for (int32_t mode : modes) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " value " << v.value << (v.blend ? " blend" : "")
                                      << (v.erase ? " erase" : "") << (v.paintLayer ? " paint layer" : ""));
      auto scene = [&] {
        FillShape(21);
        FillTarget(22);
        TVN_SetMixMode(mode, v.value);
        TVN_SetBlendStrength(v.blend ? 140 : 0);
        TVN_SetBlendRemix(v.blend);
        // The seed depends on the mode, so that the buffer's contents differ from mode to mode.
        if (v.blend) FillBlendBuffer(uint32_t(23 + mode));
        if (v.erase) TVN_SetEraseModeOn();
        tvn::ResetDirtyRect();
      };
      // The colour's luminance picks the row of the bank modes: dark, middle, light.
      const int32_t grey = (mode * 37) % 3 == 0 ? 0x2000 : (mode * 37) % 3 == 1 ? 0x8800 : 0xEE00;
      // The offsets in green and blue cancel out, so the mean of the three channels is exactly
      // grey.
      ExpectDab(scene, 20, 18, grey, grey + 0x1000, grey - 0x1000);
    }
  }
}

// The paint's luminance and channels right at the values where the modes
// change branch: the paint comes from the blend buffer as greys and
// near-greys of those luminances, over opaque targets at the channel turns.
// The effect modes with vector rows (the separable ones in integers), over
// MixValue, Alpha, mask, texture, solid, a paint layer, a scaled dab and the
// write rules; each dab also goes through the scalar rows.
TEST_F(BrushDabTest, SeparableEffectRowsMatchModel) {
  // Modes 42 to 46 are missing here: they need a square root or a division. EffectModesMatchModel
  // covers them.
  const int32_t modes[] = {34, 35, 36, 37, 38, 39, 40, 41, 47, 48};
  const struct {
    const char* what;
    int32_t value, alpha, scaled;
    bool mask, texture, solid, paintLayer;
    int32_t colorLocked, blobLocked, alphaLevel;
  } cases[] = {
      {"value 100", 100, 100, 32, false, false, false, false, 0, 0, 0},
      {"value 0, alpha 45, mask", 0, 45, 32, true, false, false, false, 0, 0, 0},
      {"value 256, texture, paint layer with mask", 256, 100, 32, true, true, false, true, 0, 0, 0},
      {"value 200, solid, scaled", 200, 100, 27, false, false, true, false, 0, 0, 0},
      {"value 181, colour and blob locked", 181, 83, 31, false, true, false, false, 1, 1, 0},
      {"value 60, alpha level, paint layer", 60, 100, 30, true, false, false, true, 0, 0, 0x4321},
  };
  for (const auto& k : cases) {
    Page(40, 36, 34, k.paintLayer);
    TVN_SetSize(32);
    TVN_SetScaleSize(k.scaled);
    for (int32_t mode : modes) {
      SCOPED_TRACE(testing::Message() << k.what << ", mode " << mode);
      auto scene = [&] {
        // Other seeds for each mode give the same case different shapes and targets.
        FillShape(uint32_t(31 + mode));
        FillTarget(uint32_t(32 + mode));
        TVN_SetMixMode(mode, k.value);
        TVN_SetAlpha(k.alpha);
        TVN_EnableMask(k.mask);
        if (k.mask) FillMask(33);
        if (k.texture) FillTexture(34);
        TVN_SetSolidBrushMode(k.solid);
        TVN_SetColorLocked(k.colorLocked);
        TVN_SetBlobLocked(k.blobLocked);
        TVN_SetAlphaLevel(k.alphaLevel);
        TVN_SetBlendStrength(0);
        tvn::ResetDirtyRect();
      };
      ExpectDab(scene, 20, 18, 0x7F00, 0xFF00, 0x0100);
    }
    TVN_DeleteTexture();
  }
  // A dab colour jittered past white or black stops at 0xFFFF or 0; 0xFFFF
  // is the one value off the 256 steps of the host's colours.
  Page(40, 36, 34, false);
  TVN_SetSize(32);
  for (int32_t mode : modes) {
    SCOPED_TRACE(testing::Message() << "jitter past white, mode " << mode);
    auto scene = [&] {
      FillShape(uint32_t(41 + mode));
      FillTarget(uint32_t(42 + mode));
      TVN_SetMixMode(mode, 157);
      // The shift is (500 - r) x 256 with r from 0 to 999. From 0x8000 anything beyond about 128
      // steps either way hits a limit, so most draws end at 0 or 0xFFFF.
      TVN_SetColorVary(1000);
      TVN_SetRandomSeed(mode);
      TVN_SetBlendStrength(0);
      tvn::ResetDirtyRect();
    };
    ExpectDab(scene, 20, 18, 0x8000, 0x8000, 0x8000);
  }
  TVN_SetColorVary(0);
}

TEST_F(BrushDabTest, EffectModesAtTheirTurns) {
  // Brightness limits of the modes, with the two ends and a few values from the arithmetic's turns
  // added. The loop below uses each with its two neighbours.
  const int32_t lums[] = {0x2FFF, 0x3FFF, 0x4FFF, 0x5555, 0x7FFF, 0xAAAA, 0xBFFF, 0xDFFF,
                          0x2AAA, 0xD555, 0,      0xFFFF, 0x8000, 0x0080, 0xFF7F};
  const int32_t modes[] = {40,  41,  43,  44,  45,  46,  249, 250, 251, 252, 253, 254,
                           255, 256, 257, 258, 259, 260, 261, 262, 387, 388, 425};
  Page(20, 20, 16, false);
  TVN_SetSize(16);
  TVN_SetColorBanks(10, 200, 30, 250, 5, 128, 90, 60, 30, 255, 255, 255);
  for (int32_t mode : modes) {
    SCOPED_TRACE(mode);
    auto scene = [&] {
      Lcg g{uint32_t(mode)};
      for (int32_t sy = 0; sy < 16; ++sy)
        for (int32_t sx = 0; sx < 16; ++sx) {
          // Fifteen values, three offsets and two kinds of grey make 90 combinations, so the 256
          // cells hold each of them at least twice.
          const int32_t i = sy * 16 + sx;
          const int32_t L = lums[i % 15] + (i / 15) % 3 - 1;  // L - 1, L, L + 1
          // The neighbours of 0 and 0xFFFF would leave the 16-bit range.
          const int32_t lum = std::clamp(L, 0, 0xFFFF);
          uint16_t* P = tvn::CurrentBlendBuffer->pixels + int64_t(sy) * tvn::MaxBrushStride + sx * 4;
          // (lum - 1, lum, lum + 1) has the luminance lum too.
          const bool spread = (i / 45) % 2 == 1 && lum > 0 && lum < 0xFFFF;
          P[0] = uint16_t(spread ? lum - 1 : lum);
          P[1] = uint16_t(lum);
          P[2] = uint16_t(spread ? lum + 1 : lum);
          P[3] = 0xFFFF;
          // One cell in five has partial coverage, so the final coverage step runs as well.
          tvn::ShapePlane[sy * tvn::MaxBrushSize + sx] = i % 5 == 0 ? uint16_t(0x9000) : uint16_t(0xFFFF);
        }
      for (int64_t p = 0; p < tvn::PagePixels(); ++p) {
        uint16_t* T = tvn::CurrentLayer->pixels + p * 4;
        for (int c = 0; c < 3; ++c) T[c] = kTurns[uint32_t(g.Next()) % (sizeof kTurns / sizeof kTurns[0])];
        // An opaque target skips the tint toward the paint, so the modes see these channel values
        // unchanged.
        T[3] = 0xFFFF;
      }
      TVN_SetMixMode(mode, 256);
      // Turns blending on, which is what makes the paint come from the buffer filled above. Remix
      // is off, so the buffer keeps its values.
      TVN_SetBlendStrength(256);
    };
    ExpectDab(scene, 10, 10, 0x1200, 0x3400, 0x5600);
  }
}

// Each MixShift, including the negative ones, cuts the paint channels to their
// high bits.
TEST_F(BrushDabTest, BitReductionFollowsMixShift) {
  Page(16, 8, 8, false);
  Brush(1, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  for (int32_t value : {0, 64, 127, 200, 256}) {
    TVN_SetMixMode(295, value);
    // Reads back the shift that the library derived from the value and reduces it to 0..31 as the
    // model does.
    const int32_t k = tvn::MixShift & 31;
    // Opaque black: with full alpha there is no tint, and with full coverage no added 1, so the
    // result is the cut channel itself.
    const uint16_t full[4] = {0, 0, 0, 0xFFFF};
    std::memcpy(MutPx(2, 2, 2), full, 8);
    TVN_DrawDabGrit(2, 2, 0xABFF, 0x1200, 0xFF00);
    EXPECT_EQ(Px(2, 2, 2)[0], uint16_t((0xAB00 >> k) << k)) << "value " << value;
    EXPECT_EQ(Px(2, 2, 2)[2], uint16_t((0xFF00 >> k) << k)) << "value " << value;
  }
}

// ---- Faults of the plain arithmetic the dab does not repeat --------------------

TEST_F(BrushDabTest, ValuesStayWithin16Bits) {
  Page(16, 8, 8, false);
  Brush(1, [](int32_t, int32_t) { return uint16_t(0x8000); });
  TVN_SetBlendBufferCount(1);
  // The one cell that a single-cell brush reads and writes.
  uint16_t* P = tvn::CurrentBlendBuffer->pixels;

  // Remix of white over white: ((0xFFFF x 106 + 0xFFFF x 150) >> 8) + 1 would
  // be 0x10000; the buffer keeps white.
  TVN_SetBlendStrength(150);
  TVN_SetBlendRemix(1);
  TVN_SetMixMode(32, 256);
  for (int c = 0; c < 4; ++c) P[c] = 0xFFFF;
  const uint16_t white[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::memcpy(MutPx(2, 4, 4), white, 8);
  // The black passed here plays no part, because blending takes the paint from the buffer.
  TVN_DrawDabGrit(4, 4, 0, 0, 0);
  EXPECT_EQ(P[0], 0xFFFF);
  EXPECT_EQ(P[2], 0xFFFF);

  // The effect family's coverage step adds 1 after blending white with white
  // at half coverage: it stops at 0xFFFF.
  TVN_SetBlendStrength(0);
  TVN_SetMixMode(36, 256);
  // The dab before has painted on this pixel, so it is put back to white.
  std::memcpy(MutPx(2, 4, 4), white, 8);
  TVN_DrawDabGrit(4, 4, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(Px(2, 4, 4)[0], 0xFFFF);

  // Mode 425 at luminance 0x7FFF gives the current colour itself (0 stays 0).
  TVN_SetBlendStrength(256);
  TVN_SetBlendRemix(0);
  TVN_SetMixMode(425, 256);
  tvn::ShapePlane[0] = 0xFFFF;
  const uint16_t grey[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF};
  std::memcpy(P, grey, 8);
  std::memcpy(MutPx(2, 4, 4), white, 8);
  TVN_DrawDabGrit(4, 4, 0x1200, 0, 0xFF00);
  EXPECT_EQ(Px(2, 4, 4)[0], 0x1200);
  EXPECT_EQ(Px(2, 4, 4)[1], 0);
  EXPECT_EQ(Px(2, 4, 4)[2], 0xFF00);

  // Paint over with a jittered channel of 0xFFFF over an almost clear pixel:
  // 0xFFFD0000 / 0xFFFD would be 0x10000; it stops at 0xFFFF.
  TVN_SetBlendStrength(0);
  TVN_SetMixMode(32, 256);
  TVN_SetColorVary(2);
  // With amount 2 the shift is (1 - draw % 2) x 256, and the test needs the raised case. Seed 0
  // already serves: its first draw is 38.
  uint32_t seed = 0;
  while (Lcg{seed}.Next() % 2 != 0) ++seed;  // first draw 0: delta +256
  tvn::SeedRand(seed);
  const uint16_t faint[4] = {0, 0, 0, 1};
  std::memcpy(MutPx(2, 4, 4), faint, 8);
  TVN_DrawDabGrit(4, 4, 0xFF00, 0xFF00, 0xFF00);
  EXPECT_EQ(Px(2, 4, 4)[0], 0xFFFF);
  // a = 0xFFFE; the new alpha is ((0xFFFF - 1) x 0xFFFE >> 16) + 1 = 0xFFFC + 1.
  EXPECT_EQ(Px(2, 4, 4)[3], 0xFFFD);
}

// ---- Jitter -------------------------------------------------------------------

TEST_F(BrushDabTest, JitterMatchesModel) {
  struct Case {
    const char* what;
    int32_t colorVary, pixColor, pixLum;
    bool blend, paintLayer;
    int32_t x, y;
  };
  const Case cases[] = {
      {"per dab", 3000, 0, 0, false, false, 12, 12},
      {"per pixel colour", 0, 700, 0, false, true, 12, 12},
      {"per pixel lightness", 0, 0, 100, false, false, 12, 12},
      {"both per pixel", 500, 333, 256, false, false, 12, 12},
      {"lightness past 256", 0, 0, 600, false, false, 12, 12},
      {"lightness 1 and 7", 0, 1, 7, false, false, 12, 12},
      {"blend colour", 0, 999, 180, true, false, 12, 12},
      {"at the top-left corner", 0, 450, 200, false, true, 1, 2},
      {"at the bottom-right corner", 200, 450, 0, true, false, 22, 21},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Page(24, 24, 24, k.paintLayer);
    TVN_SetSize(20);
    TVN_SetRandomSeed(77);
    // Set once per case, outside the scene, so the three passes read the same tables.
    TVN_SetPixColorVary(k.pixColor);
    TVN_SetPixLumVary(k.pixLum);
    auto scene = [&] {
      FillShape(31);
      FillTarget(32);
      TVN_SetColorVary(k.colorVary);
      TVN_SetBlendStrength(k.blend ? 99 : 0);
      TVN_SetBlendPrimaryColorStrength(k.blend ? 30 : 0);
      TVN_SetBlendRemix(k.blend);
      if (k.blend) FillBlendBuffer(33);
      // Reseeding in the scene gives each pass the same row positions and dab shift.
      tvn::SeedRand(4242);
      tvn::ResetDirtyRect();
    };
    ExpectDab(scene, k.x, k.y, 0x8000, 0x4000, 0xC000);
  }
}

TEST_F(BrushDabTest, PerDabJitterIsSeededAndInRange) {
  Page(16, 8, 8, false);
  Brush(1, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  const int32_t vary = 41;  // offsets (20 - r) x 256, r in 0..40
  TVN_SetColorVary(vary);
  // Each of the 60 dabs starts on a cleared pixel, where the colour is taken whole, so the pixel
  // shows the jittered colour directly.
  auto run = [&](uint32_t seed) {
    tvn::SeedRand(seed);
    std::vector<uint16_t> out;
    for (int i = 0; i < 60; ++i) {
      uint16_t* p = MutPx(2, 5, 5);
      std::memset(p, 0, 8);
      TVN_DrawDabGrit(5, 5, 0x8000, 0x0000, 0xFF00);
      out.insert(out.end(), p, p + 4);
    }
    return out;
  };
  const std::vector<uint16_t> a = run(9), b = run(9), c = run(10);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  bool lowered = false, raised = false;
  for (size_t i = 0; i < a.size(); i += 4) {
    // Red starts at 0x8000, and the largest shift is 20 x 256 = 0x1400 either way. It meets no
    // limit and so gives away the shift that the other channels are checked against.
    const int32_t delta = int32_t(a[i]) - 0x8000;
    EXPECT_EQ(delta % 256, 0);
    EXPECT_GE(delta, (vary / 2 - (vary - 1)) * 256);
    EXPECT_LE(delta, (vary / 2) * 256);
    EXPECT_EQ(a[i + 1], uint16_t(std::max(0, delta)));              // 0 clamps at 0
    EXPECT_EQ(a[i + 2], uint16_t(std::min(0xFF00 + delta, 0xFFFF)));  // and at 0xFFFF
    // A negative offset lowers the dab's alpha too: (0xFFFF x (0xFFFF + delta)) >> 16.
    EXPECT_EQ(a[i + 3], uint16_t((0xFFFFu * std::min<uint32_t>(0xFFFF + delta, 0xFFFF)) >> 16));
    // Guards against jitter that works in one direction only, which the range checks would let
    // through.
    lowered |= delta < 0;
    raised |= delta > 0;
  }
  EXPECT_TRUE(lowered);
  EXPECT_TRUE(raised);
}

// ---- Grit ---------------------------------------------------------------------

TEST_F(BrushDabTest, GritDensityChoosesPixels) {
  Page(16, 8, 8, false);
  Brush(4, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  // Any size other than 0 turns the grit test on; the pattern itself is written by hand below.
  tvn::GritSize = 2;
  tvn::GritCountdown = 5;  // no pattern change
  tvn::GritCurrentPlane = 3;
  // The offsets show up again in the loop that fills the plane: dab cell (sx, sy) reads plane cell
  // (sx + 1, sy + 2).
  tvn::GritRowOffset = 2;
  tvn::GritColOffset = 1;
  uint8_t* plane = tvn::GritPlanes[3];
  const uint8_t shades[4] = {0xFF, 0, 100, 253};
  for (int32_t sy = 0; sy < 4; ++sy)
    for (int32_t sx = 0; sx < 4; ++sx) plane[(sy + 2) * tvn::MaxBrushSize + sx + 1] = shades[(sx + sy) % 4];
  // Density d lets shades up to d - 1 paint. 256 paints all, 1 paints shade 0 alone, and 101 and
  // 254 sit exactly on the shades 100 and 253, which still paint.
  for (int32_t density : {256, 1, 101, 254}) {
    SCOPED_TRACE(density);
    TVN_SetDensity(density);
    std::memset(tvn::LayerTable[2].pixels, 0, size_t(tvn::PagePixels()) * 8);
    TVN_DrawDabGrit(6, 4, 0xFF00, 0, 0);  // covers (4..7, 2..5)
    for (int32_t sy = 0; sy < 4; ++sy)
      for (int32_t sx = 0; sx < 4; ++sx) {
        const bool painted = shades[(sx + sy) % 4] <= density - 1;
        EXPECT_EQ(Px(2, 4 + sx, 2 + sy)[3] != 0, painted) << sx << ", " << sy;
      }
  }
  // Painting a dab does not count down. TVN_DecDrawingLength does, as the next test shows.
  EXPECT_EQ(tvn::GritCountdown, 5);
}

TEST_F(BrushDabTest, GritPatternChangesWhenCountedDown) {
  Page(30, 30, 24, true);
  TVN_SetSize(20);
  TVN_SetRandomSeed(5);
  // All the planes are filled, since the pick may land on any of them, with the 25 extra cells per
  // direction that the offsets can reach.
  for (int k = 0; k < tvn::kGritPlanes; ++k) {
    Lcg g{uint32_t(k) + 3};
    for (int64_t i = 0; i < int64_t(24 + 25) * (24 + 25); ++i) tvn::GritPlanes[k][i] = uint8_t(g.Next() % 256);
  }
  tvn::GritSize = 3;
  tvn::GritLength = 4;
  TVN_SetDensity(130);
  // No plane, the first one and the last one as the current plane; the pick must avoid it.
  for (int32_t plane : {-1, 0, 19}) {
    SCOPED_TRACE(plane);
    auto scene = [&] {
      FillShape(41);
      FillTarget(42);
      tvn::GritCurrentPlane = plane;
      // A count below 1 is what triggers a new pattern.
      tvn::GritCountdown = 0;
      tvn::SeedRand(123);
    };
    ExpectDab(scene, 15, 15, 0x1000, 0x2000, 0x3000);
    EXPECT_NE(tvn::GritCurrentPlane, plane);
    EXPECT_EQ(tvn::GritCountdown, 4);
  }
  TVN_DecDrawingLength();
  EXPECT_EQ(tvn::GritCountdown, 3);
}

// ---- Rotation, scaling --------------------------------------------------------

TEST_F(BrushDabTest, RotatedAndScaledSamplingMatchesModel) {
  for (int32_t degrees : {30, 90, 200, -45}) {
    for (int32_t scaled : {20, 13}) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, scaled " << scaled);
      Page(30, 30, 24, false);
      TVN_SetSize(20);
      TVN_SetScaleSize(scaled);
      TVN_SetRotateBrushMode(1, degrees);
      auto scene = [&] {
        FillShape(51);
        FillTarget(52);
        // Remix under rotation is the demanding case: dab cells that land on the same shape cell
        // read and write the same buffer pixel in turn.
        TVN_SetBlendStrength(200);
        TVN_SetBlendRemix(1);
        FillBlendBuffer(53);
      };
      ExpectDab(scene, 14, 14, 0x5000, 0x6000, 0x7000);
    }
  }
  // Mode 2 does not rotate: it paints like the unrotated brush.
  Page(30, 30, 24, false);
  TVN_SetSize(20);
  TVN_SetRotateBrushMode(2, 90);
  ExpectDab(
      [&] {
        FillShape(51);
        FillTarget(52);
      },
      14, 14, 0x5000, 0x6000, 0x7000);
}

// ---- Write rules --------------------------------------------------------------

TEST_F(BrushDabTest, WriteRulesMatchModel) {
  struct Case {
    const char* what;
    bool paintLayer;
    int32_t layer;
    bool lockAlpha;
    int32_t alphaLocked, colorLocked, blobLocked, alphaLevel;
    bool erase, blend;
  };
  const Case cases[] = {
      {"background layer", false, 1, false, 0, 0, 0, 0, false, false},
      {"layer's alpha lock", false, 2, true, 0, 0, 0, 0, false, false},
      {"brush alpha lock", false, 2, false, 1, 0, 0, 0, false, false},
      {"brush alpha lock, paint layer", true, 2, false, 1, 0, 0, 0, false, false},
      {"background, paint layer", true, 1, true, 0, 0, 0, 0, false, false},
      {"colour lock", false, 3, false, 0, 1, 0, 0, false, false},
      {"blob lock", false, 2, false, 0, 0, 1, 0, false, false},
      {"blob lock, paint layer, blending", true, 2, false, 0, 0, 1, 0, false, true},
      {"alpha level", false, 2, false, 0, 0, 0, 0x1234, false, false},
      {"alpha level, indirect", true, 2, false, 0, 0, 0, 0xF000, false, false},
      {"alpha level past 16 bits", false, 2, false, 0, 0, 0, 0x12345, false, false},
      {"alpha level, blending", true, 2, false, 0, 0, 0, 0x777, false, true},
      {"erase on the background", false, 1, true, 1, 1, 0, 0x1234, true, false},
      {"erase, blob lock", false, 2, false, 0, 0, 1, 0, true, false},
      {"erase, blob lock, paint layer", true, 2, false, 0, 0, 1, 0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Builds the page by hand instead of through Page, because the selected layer differs from
    // case to case.
    CreatePage(40, 36, 34);
    ASSERT_EQ(TVN_CreateLayer(1, 40, 36), 1);
    if (k.layer != 1) {
      ASSERT_EQ(TVN_CreateLayer(k.layer, 40, 36), 1);
    }
    TVN_SetLayer(k.layer);
    // Sets the layer's own alpha lock, which is separate from the brush's lock set in the scene.
    TVN_SetLayerOptions(k.layer, 1, k.lockAlpha, 100, "Normal");
    if (k.paintLayer) TVN_CreatePaintLayer(100, 100, "Normal");
    TVN_SetAlpha(100);
    TVN_SetSize(32);
    auto scene = [&] {
      FillShape(61);
      FillTarget(62);
      FillMask(63);
      TVN_SetMixMode(k.erase ? 33 : 32, 256);
      TVN_SetAlphaLocked(k.alphaLocked);
      TVN_SetColorLocked(k.colorLocked);
      TVN_SetBlobLocked(k.blobLocked);
      TVN_SetAlphaLevel(k.alphaLevel);
      TVN_SetBlendStrength(k.blend ? 128 : 0);
      if (k.blend) FillBlendBuffer(64);
      if (k.erase) TVN_SetEraseModeOn();
    };
    ExpectDab(scene, 20, 18, 0x1100, 0x2200, 0x3300);
  }
}

TEST_F(BrushDabTest, WriteRulesByHand) {
  Page(16, 8, 8, false);
  Brush(3, [](int32_t, int32_t) { return uint16_t(0xC000); });
  const uint16_t before[4] = {0x1000, 0x2000, 0x3000, 0x4000};
  auto fill = [&](int32_t slot) {
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) std::memcpy(MutPx(slot, x, y), before, 8);
  };

  // The background without a paint layer takes the colour but keeps its alpha.
  TVN_SetLayer(1);
  fill(1);
  TVN_DrawDabGrit(5, 5, 0xFF00, 0, 0);
  EXPECT_NE(Px(1, 5, 5)[0], 0x1000);
  EXPECT_EQ(Px(1, 5, 5)[3], 0x4000);

  // Erasing with the blob lock: alpha at or below 0x1FFF stays, others end at
  // 0x2400 or above.
  TVN_SetLayer(2);
  TVN_SetBlobLocked(1);
  const uint16_t alphas[3] = {0x1FFF, 0x2000, 0xFFFF};
  for (int i = 0; i < 3; ++i) MutPx(2, 4 + i, 5)[3] = alphas[i];
  // Pixel (4, 5) is shape cell (0, 1). Full coverage there would erase it completely if the lock
  // did not hold its 0x1FFF.
  tvn::ShapePlane[1 * tvn::MaxBrushSize + 0] = 0xFFFF;
  // One pass is not enough for the opaque pixel: coverage 0xC000 takes 0xFFFF to 0x3FFE, then to
  // 0x0FFF, which is raised to 0x2400. The third pass shows that it stays there.
  for (int pass = 0; pass < 3; ++pass) {
    TVN_SetEraseModeOn();
    TVN_DrawDabGrit(5, 5, 0, 0, 0);
  }
  EXPECT_EQ(Px(2, 4, 5)[3], 0x1FFF);
  EXPECT_EQ(Px(2, 5, 5)[3], 0x2400);
  EXPECT_EQ(Px(2, 6, 5)[3], 0x2400);
  TVN_SetBlobLocked(0);

  // An indirect dab never writes alpha above the mask; a direct one scales
  // its coverage by it.
  TVN_CreatePaintLayer(100, 100, "Normal");
  // The plane is indexed as y x page width + x, so these are pixels (5, 5) and (6, 5).
  tvn::MaskPlane[5 * 16 + 5] = 0x3000;
  tvn::MaskPlane[5 * 16 + 6] = 0x0000;
  // Repeated dabs would build alpha up past the mask if the cap were not applied at each one.
  for (int i = 0; i < 4; ++i) TVN_DrawDabGrit(5, 5, 0xFF00, 0xFF00, 0xFF00);
  EXPECT_EQ(tvn::PaintLayer.pixels[(5 * 16 + 5) * 4 + 3], 0x3000);
  EXPECT_EQ(tvn::PaintLayer.pixels[(5 * 16 + 6) * 4 + 3], 0);
  EXPECT_GT(tvn::PaintLayer.pixels[(5 * 16 + 4) * 4 + 3], 0x3000);
  // Without the paint layer the next dab goes straight to layer 2, where the mask scales coverage
  // instead.
  TVN_DeletePaintLayer();
  fill(2);
  TVN_DrawDabGrit(5, 5, 0xFF00, 0xFF00, 0xFF00);
  EXPECT_EQ(Px(2, 6, 5)[0], 0x1000);                                  // c = 0: untouched
  // 0x3000 x 0xC000 >> 16 = 0x2400. The paint's alpha is then 0x23FF and the pixel's alpha 0x1AFF
  // + 0x4000 = 0x5AFF.
  const uint32_t c = (0x3000u * 0xC000u) >> 16;                        // mask x coverage
  EXPECT_EQ(Px(2, 5, 5)[3], uint16_t((((0xFFFFu - 0x4000) * ((c * 0xFFFF) >> 16)) >> 16) + 0x4000));
}

// ---- One-dab switches ---------------------------------------------------------

TEST_F(BrushDabTest, OneDabSwitchesEndWithTheDab) {
  Page(16, 8, 8, false);
  Brush(2, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  TVN_TempDisableBlend();
  TVN_SetEraseModeOn();
  TVN_DrawDabGrit(4, 4, 0, 0, 0);
  EXPECT_EQ(tvn::TempDisableBlend, 0);
  EXPECT_EQ(tvn::EraseModeOn, 0);

  // A mask dab clears only TempDisableBlend.
  TVN_SetMaskMakerOn();
  TVN_SetEraseModeOn();
  TVN_TempDisableBlend();
  TVN_DrawDabGrit(4, 4, 0, 0, 0);
  EXPECT_EQ(tvn::TempDisableBlend, 0);
  EXPECT_EQ(tvn::EraseModeOn, 1);
  EXPECT_EQ(tvn::MaskMakerOn, 1);
  TVN_DrawDabGritMask(4, 4);
  EXPECT_EQ(tvn::MaskMakerOn, 1);
}

// ---- Dirty rectangle and extents ----------------------------------------------

TEST_F(BrushDabTest, CornerDabsGrowDirtyRectPastThePage) {
  Page(16, 8, 8, true);
  Brush(6, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  TVN_DrawDabGrit(0, 0, 0xFF00, 0, 0);  // x0 = y0 = -3, x1 = y1 = 3
  EXPECT_EQ(tvn::DirtyRect.x0, -3);
  EXPECT_EQ(tvn::DirtyRect.y0, -3);
  EXPECT_EQ(tvn::DirtyRect.x1, 3);
  EXPECT_EQ(tvn::DirtyRect.y1, 3);
  EXPECT_EQ(tvn::PaintLayer.x0, 0);
  EXPECT_EQ(tvn::PaintLayer.y0, 0);
  EXPECT_EQ(tvn::PaintLayer.x1, 3);
  EXPECT_EQ(tvn::PaintLayer.y1, 3);
  // The part of the dab off the page must not wrap round to the other side of a row.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(tvn::PaintLayer.pixels[(y * 16 + x) * 4 + 3] != 0, x < 3 && y < 3) << x << ", " << y;

  // The checks below need the extents to be emptied here too. They only grow, so a left-over 0
  // from the first dab would hide the new 12.
  TVN_ClearPaintLayer();
  tvn::ResetDirtyRect();
  TVN_DrawDabGrit(15, 7, 0xFF00, 0, 0);  // (12, 4) to (18, 10)
  EXPECT_EQ(tvn::DirtyRect.x0, 12);
  EXPECT_EQ(tvn::DirtyRect.y0, 4);
  EXPECT_EQ(tvn::DirtyRect.x1, 18);
  EXPECT_EQ(tvn::DirtyRect.y1, 10);
  EXPECT_EQ(tvn::PaintLayer.x0, 12);
  EXPECT_EQ(tvn::PaintLayer.y0, 4);
  EXPECT_EQ(tvn::PaintLayer.x1, 16);
  EXPECT_EQ(tvn::PaintLayer.y1, 8);
  int painted = 0;
  // Of the 6 x 6 dab only columns 12 to 15 and rows 4 to 7 lie on the page.
  for (int32_t i = 0; i < 16 * 8; ++i) painted += tvn::PaintLayer.pixels[i * 4 + 3] != 0;
  EXPECT_EQ(painted, 4 * 4);

  // Only a dab that crosses the border clamps the extents, and one whose
  // exclusive end reaches the border counts as crossing it.
  TVN_SetPaintLayerExtents(-50, -50, 100, 100);
  TVN_DrawDabGrit(8, 4, 0xFF00, 0, 0);  // (5, 1) to (11, 7)
  EXPECT_EQ(tvn::PaintLayer.x0, -50);
  EXPECT_EQ(tvn::PaintLayer.y0, -50);
  EXPECT_EQ(tvn::PaintLayer.x1, 100);
  EXPECT_EQ(tvn::PaintLayer.y1, 100);
  TVN_DrawDabGrit(8, 5, 0xFF00, 0, 0);  // (5, 2) to (11, 8)
  EXPECT_EQ(tvn::PaintLayer.x0, 0);
  EXPECT_EQ(tvn::PaintLayer.y0, 0);
  EXPECT_EQ(tvn::PaintLayer.x1, 16);
  EXPECT_EQ(tvn::PaintLayer.y1, 8);
}

TEST_F(BrushDabTest, EdgeDabsMatchModel) {
  Page(24, 20, 24, true);
  TVN_SetSize(20);
  // The last centre puts the dab wholly off the page, from -50 to -31 in both directions.
  const int32_t centres[][2] = {{0, 0}, {23, 19}, {-5, 10}, {30, 3}, {12, -9}, {-40, -40}};
  for (bool remix : {false, true})
    for (const auto& c : centres) {
      SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1] << (remix ? " remix" : ""));
      auto scene = [&] {
        FillShape(71);
        FillTarget(72);
        TVN_SetMixMode(remix ? 34 : 32, 200);
        TVN_SetBlendStrength(remix ? 77 : 0);
        TVN_SetBlendRemix(remix);
        if (remix) FillBlendBuffer(73);
      };
      // For the dab wholly off the page the pixels cannot change, so without remix nothing is
      // expected to. With remix the blend buffer still does.
      ExpectDab(scene, c[0], c[1], 0x4400, 0x8800, 0xCC00, c[0] != -40 || remix);
    }
}

// ---- Mask dabs ----------------------------------------------------------------

TEST_F(BrushDabTest, MaskDabsMatchModel) {
  struct Case {
    const char* what;
    int32_t r, g, b;
    int32_t colorVary, pixColor, pixLum, alpha;
    bool blend, remix, erase, texture;
    int32_t primary, rotate;
    int32_t x, y;
  };
  const Case cases[] = {
      {"black", 0, 0, 0, 0, 0, 0, 100, false, false, false, false, 0, 0, 12, 12},
      {"grey, alpha and texture", 0x8000, 0x4000, 0x2000, 0, 0, 0, 60, false, false, false, true, 0, 0, 12, 12},
      {"erase", 0x8000, 0x8000, 0x8000, 0, 0, 0, 100, false, false, true, false, 0, 0, 12, 12},
      {"jitter", 0x6000, 0x6000, 0x6000, 900, 301, 77, 100, false, false, false, false, 0, 0, 12, 12},
      {"blend buffer", 0xFF00, 0, 0, 0, 0, 0, 100, true, false, false, false, 0, 0, 12, 12},
      {"blend buffer, primary, remix", 0x2000, 0, 0, 0, 0, 0, 100, true, true, false, false, 90, 0, 12, 12},
      {"blend buffer, jitter", 0x2000, 0, 0, 0, 250, 40, 100, true, true, false, false, 0, 0, 12, 12},
      {"rotated, at a corner", 0x1000, 0, 0, 0, 0, 0, 100, false, false, false, false, 0, 33, 0, 23},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Page(24, 24, 24, false);
    TVN_SetSize(20);
    TVN_SetRandomSeed(3);
    TVN_SetPixColorVary(k.pixColor);
    TVN_SetPixLumVary(k.pixLum);
    TVN_SetRotateBrushMode(k.rotate ? 1 : 0, k.rotate);
    auto scene = [&] {
      FillShape(81);
      FillTarget(82);
      FillMask(83);
      if (k.texture) FillTexture(84);
      TVN_SetAlpha(k.alpha);
      TVN_SetColorVary(k.colorVary);
      TVN_SetBlendStrength(k.blend ? 160 : 0);
      TVN_SetBlendPrimaryColorStrength(k.primary);
      TVN_SetBlendRemix(k.remix);
      if (k.blend) FillBlendBuffer(85);
      // Set in each scene although a mask dab leaves it on, so the scene does not depend on what
      // ran before.
      TVN_SetMaskMakerOn();
      // Erase also stays on after a mask dab; the next case starts from Page, which resets it.
      if (k.erase) TVN_SetEraseModeOn();
      tvn::SeedRand(99);
      tvn::ResetDirtyRect();
    };
    // The model leaves the layer as it was, and so must the dab.
    ExpectDab(scene, k.x, k.y, k.r, k.g, k.b);
    TVN_DeleteTexture();
  }

  // TVN_DrawDabGritMask paints with the current colour.
  Page(24, 24, 24, false);
  TVN_SetSize(20);
  FillShape(81);
  FillMask(83);
  TVN_SetColor(0x40, 0x80, 0xC0);
  // Captured after the colour is set, as the model takes its mask value from that colour.
  Model m = Model::Capture();
  TVN_DrawDabGritMask(10, 10);
  // Calls the model's mask dab directly: Dab would first replace the current colour with its
  // arguments.
  m.MaskDab(10, 10);
  ExpectEqualsModel(m, "TVN_DrawDabGritMask");
}

// ---- Parallel rows ------------------------------------------------------------

TEST_F(BrushDabTest, ParallelDabEqualsSerialDab) {
  struct Case {
    const char* what;
    int32_t mode, alpha, blend, scaled, rotate;
    bool remix, paintLayer, texture;
    int32_t x, y;
  };
  const Case cases[] = {
      {"paint over", 32, 100, 0, 50, 0, false, false, false, 30, 30},
      {"alpha, mask, texture, paint layer", 32, 45, 0, 50, 0, false, true, true, 30, 30},
      {"soft light", 42, 100, 0, 50, 0, false, false, false, 30, 30},
      {"smear and remix", 32, 100, 180, 50, 0, true, false, false, 30, 30},
      {"scaled and rotated multiply", 33, 100, 0, 40, 25, false, false, false, 30, 30},
      {"scaled remix", 32, 100, 100, 40, 0, true, false, false, 30, 30},
      {"rotated remix", 35, 100, 100, 50, 60, true, true, false, 30, 30},
      {"at a corner", 36, 100, 0, 50, 0, false, false, true, 63, 0},
      {"remix at a corner", 32, 100, 150, 50, 0, true, true, false, 0, 63},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Page(64, 64, 56, k.paintLayer);
    TVN_SetSize(50);
    TVN_SetScaleSize(k.scaled);
    TVN_SetRotateBrushMode(k.rotate ? 1 : 0, k.rotate);
    // No jitter in these scenes. With it, the rows on worker threads would draw from other
    // generators and the results could not be compared.
    auto scene = [&] {
      FillShape(91);
      FillTarget(92);
      FillMask(93);
      if (k.texture) FillTexture(94);
      TVN_SetMixMode(k.mode, 220);
      TVN_SetAlpha(k.alpha);
      TVN_SetBlendStrength(k.blend);
      TVN_SetBlendRemix(k.remix);
      if (k.blend) FillBlendBuffer(95);
      tvn::ResetDirtyRect();
    };
    std::vector<uint16_t> results[2], buffers[2];
    for (int pass = 0; pass < 2; ++pass) {
      // The first pass is the serial reference. The rotated remix is the hardest case for the
      // second, as different rows can update the same buffer cell and the serial order has to be
      // kept.
      TVN_SetThreadCount(pass == 0 ? 1 : 4);
      scene();
      Model m = Model::Capture();
      TVN_DrawDabGrit(k.x, k.y, 0x3000, 0x9000, 0xF000);
      m.Dab(k.x, k.y, 0x3000, 0x9000, 0xF000);
      ExpectEqualsModel(m, pass == 0 ? "one thread" : "four threads");
      results[pass].assign(Target().pixels, Target().pixels + tvn::PagePixels() * 4);
      if (k.blend)
        buffers[pass].assign(tvn::CurrentBlendBuffer->pixels,
                             tvn::CurrentBlendBuffer->pixels + int64_t(56) * 56 * 4);
    }
    // Both passes were compared with the model already; this holds them directly against each
    // other.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(buffers[0], buffers[1]);
    TVN_DeleteTexture();
  }
}

// With jitter, rows on worker threads draw from those threads' generators:
// the dab still paints every row and keeps its colours in range.
TEST_F(BrushDabTest, ParallelDabWithJitter) {
  Page(64, 64, 56, false);
  TVN_SetSize(50);
  Brush(50, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  TVN_SetPixColorVary(200);  // offsets (200 - 2 x (b mod 200)) x 128, b a byte
  TVN_SetThreadCount(4);
  std::memset(tvn::LayerTable[2].pixels, 0, size_t(tvn::PagePixels()) * 8);
  TVN_DrawDabGrit(32, 32, 0x8000, 0x8000, 0x8000);
  // The dab of side 50 at (32, 32) covers 7 to 56 in both directions, so the loops visit exactly
  // its pixels.
  for (int32_t y = 7; y < 57; ++y)
    for (int32_t x = 7; x < 57; ++x) {
      const uint16_t* p = Px(2, x, y);
      // Alpha is jittered as well, but the lowest shift, -198 x 128 = -25344, leaves it far above
      // 0. A zero therefore means a row or pixel that was not painted.
      ASSERT_NE(p[3], 0) << x << ", " << y;
      const int32_t delta = int32_t(p[0]) - 0x8000;
      EXPECT_EQ(delta % 128, 0);
      EXPECT_GE(delta, (200 - 2 * 199) * 128);
      EXPECT_LE(delta, 200 * 128);
      // One shift applies to all the channels of a pixel, and from 0x8000 it reaches neither
      // limit, so grey stays grey.
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[0], p[2]);
    }
}

// ---- Bad input ------------------------------------------------------------------

TEST_F(BrushDabTest, BadInputPaintsNothing) {
  // No page at all.
  TVN_DeleteImage();
  TVN_SetSize(5);
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  TVN_DrawDabGritMask(3, 3);
  TVN_SetMaskMakerOn();
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  // A mask dab does not clear this switch, so the test does it before going on.
  tvn::MaskMakerOn = 0;

  // A page without layers or paint layer.
  CreatePage(16, 8, 8);
  TVN_SetSize(5);
  tvn::ResetDirtyRect();
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  // 15 is the reset value on a page 16 wide. A dab that had been let through would have lowered it
  // to 1.
  EXPECT_EQ(tvn::DirtyRect.x0, 15);

  // Centres far off the page, a size the page cannot hold, blending without a
  // blend buffer: the layer stays as it was.
  Page(16, 8, 8, false);
  Brush(5, [](int32_t, int32_t) { return uint16_t(0xFFFF); });
  const std::vector<uint16_t> before(tvn::LayerTable[2].pixels, tvn::LayerTable[2].pixels + 16 * 8 * 4);
  // Plain 32-bit arithmetic on the extreme centres would overflow, and the model uses it for its
  // corners. This test therefore compares with a saved copy instead of the model.
  const int32_t centres[][2] = {{-1000, -1000}, {INT_MAX, INT_MIN}, {INT_MIN, 3}, {3, INT_MAX}, {40, 3}, {3, 40}};
  for (const auto& c : centres) {
    TVN_DrawDabGrit(c[0], c[1], 0xFF00, 0, 0);
    TVN_SetMaskMakerOn();
    TVN_DrawDabGrit(c[0], c[1], 0xFF00, 0, 0);
    tvn::MaskMakerOn = 0;
    TVN_SetRotateBrushMode(1, 45);
    TVN_DrawDabGrit(c[0], c[1], 0xFF00, 0, 0);
    TVN_SetRotateBrushMode(0, 0);
  }
  // Written directly, going round TVN_SetSize, to put the engine in a state in which the shape
  // would not fit its buffers of side 8.
  tvn::Size = 9;  // larger than the page's brush buffers
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  TVN_DrawDabGritMask(3, 3);
  TVN_SetSize(5);
  // A strength above 0 with no buffer leaves the dab without a source for its paint, for the layer
  // and for the mask.
  TVN_SetBlendBufferCount(0);
  TVN_SetBlendStrength(100);
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  TVN_SetMaskMakerOn();
  TVN_DrawDabGrit(3, 3, 0xFF00, 0, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), tvn::LayerTable[2].pixels));
  // The mask dabs above must have left the mask at its full starting value.
  for (int64_t i = 0; i < tvn::PagePixels(); ++i) ASSERT_EQ(tvn::MaskPlane[i], 0xFFFF);
}

}  // namespace
