// The per-pixel colour, threshold and mask effects: tone and colour
// adjustments, thresholds, alpha edge colouring, the light-and-shade relief,
// channel extraction, the graded fader, and two effects that paint the
// selection mask instead of pixels.
//
// Every effect reads through the framework (source, or destination when
// inPlace is 1) and writes destination; unless it says otherwise it writes
// colour bytes 0..2 only, so alpha keeps whatever the entry left there.
// Reads of a whole row go through EffectReadPtr(0, y) and then plain x * 4
// offsets, which keeps the hot loops free of per-pixel calls. All of these
// run on the calling thread: the framework's context is a single global.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/state.h"
#include "effects/effect_context.h"
#include "tolvane.h"

namespace tvn {

namespace {

// Row y of the image the effect reads (null outside the image).
const uint8_t* ReadRow(int32_t y) { return EffectReadPtr(0, y); }

// Row y of destination.
uint8_t* WriteRow(int32_t y) { return Effect.destination + int64_t(y) * Effect.stride; }

bool HasImage() { return Effect.destination && Effect.width > 0 && Effect.height > 0 && ReadRow(0); }

uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// trunc(v) held to 0..255. Clamping before the conversion gives the same
// byte as truncating first and clamping after, and keeps the conversion
// defined for the huge products out-of-range sliders can make.
uint8_t TruncClampByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return uint8_t(int32_t(v));
}

// Runs fn(in, out) over every pixel; in and out are the same bytes when the
// effect works in place, so fn reads everything it needs before writing.
template <class F>
void ForEachPixel(F fn) {
  if (!HasImage()) return;
  for (int32_t y = 0; y < Effect.height; ++y) {
    const uint8_t* in = ReadRow(y);
    uint8_t* out = WriteRow(y);
    for (int32_t x = 0; x < Effect.width; ++x, in += 4, out += 4) fn(in, out);
  }
}

// The slider as a 0..255 level, truncated.
int32_t Level(double v) { return int32_t(v * 255.0); }

void Threshold(int32_t t) {
  ForEachPixel([t](const uint8_t* in, uint8_t* out) {
    const uint8_t v = Brightness(in) >= t ? 255 : 0;
    out[0] = out[1] = out[2] = v;
  });
}

}  // namespace

void EffectGrayscale() {
  ForEachPixel([](const uint8_t* in, uint8_t* out) {
    const uint8_t b = uint8_t(Brightness(in));
    out[0] = out[1] = out[2] = b;
  });
}

void EffectInvert() {
  ForEachPixel([](const uint8_t* in, uint8_t* out) {
    const uint8_t r = in[0], g = in[1], b = in[2];
    out[0] = uint8_t(255 - r);
    out[1] = uint8_t(255 - g);
    out[2] = uint8_t(255 - b);
  });
}

void EffectBasicThreshold() { Threshold(Level(Effect.v1)); }

// Thresholds the picture, commits it, then whitens the dark pixels that are
// darker than their 3 x 3 surroundings by more than the tolerance: isolated
// black specks inside white vanish, lines (with little white around) stay.
// The second stage reads the committed threshold (source, unless in place),
// so one pixel's removal never sways its neighbours' decisions.
void EffectLineArtCleaner() {
  if (!HasImage()) return;
  const int32_t t = Level(Effect.v1);
  Threshold(t);
  EffectCommit();
  const int32_t tolerance = Level(Effect.v2);
  const int32_t w = Effect.width, h = Effect.height;
  for (int32_t y = 1; y <= h - 2; ++y) {
    const uint8_t* up = ReadRow(y - 1);
    const uint8_t* mid = ReadRow(y);
    const uint8_t* down = ReadRow(y + 1);
    uint8_t* out = WriteRow(y);
    for (int32_t x = 1; x <= w - 2; ++x) {
      const int32_t b = Brightness(mid + int64_t(x) * 4);
      if (b >= t) continue;
      int32_t s = 0;
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int64_t o = int64_t(x + dx) * 4;
        s += Brightness(up + o) + Brightness(mid + o) + Brightness(down + o);
      }
      if (b < s / 9 - tolerance) {
        uint8_t* p = out + int64_t(x) * 4;
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
}

// Pushes dark pixels towards 255 - (255 - c)^2 / a and light ones towards
// c^2 / a, weighted by the pixel's lightness; a small a is a hard contrast.
void EffectHyperContrast() {
  int32_t a = Level(1.0 - Effect.v1);
  if (a == 0) a = 1;
  if (a >= 250) a = 250;
  ForEachPixel([a](const uint8_t* in, uint8_t* out) {
    const int32_t c0 = in[0], c1 = in[1], c2 = in[2];
    const int32_t mx = std::max(c0, std::max(c1, c2));
    const int32_t mn = std::min(c0, std::min(c1, c2));
    const double x = double(mx + mn) / 510.0;
    auto curve = [a, x](int32_t c) {
      const int32_t dark = 255 - (255 - c) * (255 - c) / a;
      const int32_t light = c * c / a;
      return TruncClampByte((1.0 - x) * dark + x * light);
    };
    out[0] = curve(c0);
    out[1] = curve(c1);
    out[2] = curve(c2);
  });
}

// Light and shade against one neighbour: where the pixel is lighter (or more
// saturated) than the neighbour it moves towards 1 by the amount, where it is
// darker it moves towards 0. A selector naming no neighbour compares each
// pixel with itself, which can change nothing, so nothing is written (a
// write-back through HSL would not return every colour exactly).
void EffectBasRelief() {
  if (!HasImage()) return;
  int32_t nx, ny;
  switch (Effect.v7) {
    case 0: nx = -1; ny = 0; break;
    case 1: nx = 0; ny = -1; break;
    case 2: nx = -1; ny = -1; break;
    default: return;
  }
  const double d = Effect.v1;
  auto relief = [d](double v, double neighbour) {
    if (v > neighbour) return v + (1.0 - v) * d;
    if (v < neighbour) return v - v * d;
    return v;
  };
  for (int32_t y = 1; y <= Effect.height - 2; ++y) {
    for (int32_t x = 1; x <= Effect.width - 2; ++x) {
      double h, s, l, nh, ns, nl;
      EffectGetHSL(x, y, h, s, l);
      EffectGetHSL(x + nx, y + ny, nh, ns, nl);
      l = std::clamp(relief(l, nl), 0.0, 1.0);
      s = std::clamp(relief(s, ns), 0.0, 1.0);
      EffectPutHSL(x, y, h, s, l);
    }
  }
}

// One channel as a coloured, alpha-carrying picture: red (flag1), green
// (flag2) or blue (flag3). Each step zeroes the channels after it, so two
// flags together leave nothing.
void EffectChannel() {
  const uint8_t f1 = Effect.flag1, f2 = Effect.flag2, f3 = Effect.flag3;
  ForEachPixel([f1, f2, f3](const uint8_t* in, uint8_t* out) {
    uint8_t r = in[0], g = in[1], b = in[2];
    uint8_t p[4] = {r, g, b, in[3]};
    if (f1 == 1) {
      if (r == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else {
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = r;
      }
      g = b = 0;
    }
    if (f2 == 1) {
      if (g > 0) {
        p[0] = 0, p[1] = 255, p[2] = 0, p[3] = g;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0;
      }
      b = 0;
    }
    if (f3 == 1) {
      if (b > 0) {
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = b;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = p[3];
  });
}

// Each byte bent towards 0 (slider below 500) or 255 (above) by its own
// slider, proportionally to how far it has to go.
void EffectAdjustRGBA() {
  const double s[4] = {Effect.v1, Effect.v2, Effect.v3, Effect.v4};
  ForEachPixel([&s](const uint8_t* in, uint8_t* out) {
    uint8_t r[4];
    for (int i = 0; i < 4; ++i) {
      const double x = in[i] / 255.0;
      const double x2 = s[i] < 0.5 ? x - (0.5 - s[i]) * x * 2.0 : x + (s[i] - 0.5) * (1.0 - x) * 2.0;
      r[i] = uint8_t(int32_t(std::clamp(x2, 0.0, 1.0) * 255.0));
    }
    for (int i = 0; i < 4; ++i) out[i] = r[i];
  });
}

// Shifts L*, a* and b* by up to +-100 each.
void EffectAdjustLab() {
  if (!HasImage()) return;
  auto shift = [](double v, double s) { return s < 0.5 ? v - (0.5 - s) * 200.0 : v + (s - 0.5) * 200.0; };
  for (int32_t y = 0; y < Effect.height; ++y) {
    for (int32_t x = 0; x < Effect.width; ++x) {
      double l, a, b;
      EffectGetLab(x, y, l, a, b);
      EffectPutLab(x, y, shift(l, Effect.v1), shift(a, Effect.v2), shift(b, Effect.v3));
    }
  }
}

// Bytes below the low threshold take the low value; then values above the
// high threshold take the high value. The thresholds keep their fractions.
void EffectClamp() {
  const double lowT = Effect.v1 * 255.0, lowV = Effect.v2 * 255.0;
  const double highT = Effect.v3 * 255.0, highV = Effect.v4 * 255.0;
  const bool on[4] = {Effect.flag1 == 1, Effect.flag2 == 1, Effect.flag3 == 1, Effect.flag4 == 1};
  const int32_t low = int32_t(lowV), high = int32_t(highV);
  ForEachPixel([&](const uint8_t* in, uint8_t* out) {
    uint8_t r[4];
    for (int i = 0; i < 4; ++i) {
      int32_t c = in[i];
      if (on[i]) {
        if (c < lowT) c = low;
        if (c > highT) c = high;
      }
      r[i] = ClampByte(c);
    }
    for (int i = 0; i < 4; ++i) out[i] = r[i];
  });
}

// Soft edges get a solid edge colour: alpha at or below low is cleared,
// between low and high the pixel takes the colour, and with flag1 every
// pixel kept becomes opaque.
void EffectAlphaEdgeColor() {
  const uint8_t colour[3] = {ClampByte(Level(Effect.v1)), ClampByte(Level(Effect.v2)),
                             ClampByte(Level(Effect.v3))};
  const int32_t low = Level(Effect.v4), high = Level(Effect.v5);
  const bool opaque = Effect.flag1 == 1;
  ForEachPixel([&](const uint8_t* in, uint8_t* out) {
    const int32_t a = in[3];
    if (a <= low) {
      out[3] = 0;
    } else if (a < high) {
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      out[3] = opaque ? 255 : uint8_t(a);
    } else if (opaque) {
      out[3] = 255;
    }
  });
}

// A gain field over a rectangle: linear from 2 x v1 at the top row to
// 2 x v2 at the bottom, times linear from 2 x v3 at the left column to
// 2 x v4 at the right; it scales saturation, lightness and/or alpha. The
// rectangle is the image or, with flag1, the current layer's data extents.
void EffectFader() {
  if (!HasImage()) return;
  const int32_t w = Effect.width, h = Effect.height;
  int32_t x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
  if (Effect.flag1 == 1) {
    // Without a current layer there is no data, so the box stays empty
    // (the extents call leaves its outputs alone for an empty slot).
    x0 = PageWidth, y0 = PageHeight, x1 = 0, y1 = 0;
    TVN_FindDataExtentsLayer(CurrentLayerIndex, &x0, &y0, &x1, &y1);
  }
  if (x1 < x0 || y1 < y0) return;
  const bool scaleS = Effect.flag2 == 1, scaleL = Effect.flag3 == 1, scaleA = Effect.flag4 == 1;
  // A rectangle one pixel high or wide has no slope: its gain is the start.
  const double gv0 = 2.0 * Effect.v1, gh0 = 2.0 * Effect.v3;
  const double dv = y1 > y0 ? (2.0 * Effect.v2 - 2.0 * Effect.v1) / (y1 - y0) : 0.0;
  const double dh = x1 > x0 ? (2.0 * Effect.v4 - 2.0 * Effect.v3) / (x1 - x0) : 0.0;
  double gv = gv0;
  for (int32_t y = y0; y <= y1; ++y, gv += dv) {
    if (y < 0 || y >= h) continue;
    double gh = gh0;
    for (int32_t x = x0; x <= x1; ++x, gh += dh) {
      if (x < 0 || x >= w) continue;
      const double g = gh * gv;
      const uint8_t a = EffectReadPtr(x, y)[3];
      if (scaleS || scaleL) {
        double hu, s, l;
        EffectGetHSL(x, y, hu, s, l);
        if (scaleS) s *= g;
        if (scaleL) l *= g;
        EffectPutHSL(x, y, hu, std::clamp(s, 0.0, 1.0), std::clamp(l, 0.0, 1.0));
      }
      if (scaleA) WriteRow(y)[int64_t(x) * 4 + 3] = TruncClampByte(g * a);
    }
  }
}

// Marks detail in the selection mask: interior pixels with a colour byte
// that stands out (by more than the threshold) from all eight neighbours
// (flag2), or else from both vertical or both horizontal neighbours.
void EffectMaskDetail() {
  if (!HasImage()) return;
  const int32_t t = Level(Effect.v1);
  const double m = 1.0 - Effect.v2;
  const bool allEight = Effect.flag2 == 1;
  const int32_t w = Effect.width, h = Effect.height;
  for (int32_t y = 1; y <= h - 2; ++y) {
    const uint8_t* rows[3] = {ReadRow(y - 1), ReadRow(y), ReadRow(y + 1)};
    for (int32_t x = 1; x <= w - 2; ++x) {
      // Byte k of the neighbour at (dx, dy) differs from the pixel's.
      auto differs = [&](int k, int dx, int dy) {
        const int32_t c = rows[1][int64_t(x) * 4 + k];
        const int32_t n = rows[1 + dy][int64_t(x + dx) * 4 + k];
        return std::abs(c - n) > t;
      };
      bool hit = false;
      for (int k = 0; k < 3 && !hit; ++k) {
        if (allEight) {
          hit = differs(k, -1, -1) && differs(k, 0, -1) && differs(k, 1, -1) && differs(k, -1, 0) &&
                differs(k, 1, 0) && differs(k, -1, 1) && differs(k, 0, 1) && differs(k, 1, 1);
        } else {
          hit = (differs(k, 0, -1) && differs(k, 0, 1)) || (differs(k, -1, 0) && differs(k, 1, 0));
        }
      }
      if (hit) EffectPutMask(x, y, m);
    }
  }
}

// Fades the selection mask out in the highlights above hi and the shadows
// below lo, each ramp reaching 0 at its extreme (white, black).
void EffectMaskHighLow() {
  if (!HasImage()) return;
  const int32_t hi = Level(Effect.v1), spanHi = std::max(1, 255 - hi);
  const int32_t lo = Level(Effect.v2), spanLo = std::max(1, lo);
  const double gainHi = 255.0 / spanHi, gainLo = 255.0 / spanLo;
  for (int32_t y = 0; y < Effect.height; ++y) {
    const uint8_t* in = ReadRow(y);
    for (int32_t x = 0; x < Effect.width; ++x, in += 4) {
      const int32_t b = Brightness(in);
      double m;
      if (b > hi) {
        m = std::min(255.0, (255 - b) * gainHi);
      } else if (b < lo) {
        m = std::min(255.0, b * gainLo);
      } else {
        continue;
      }
      EffectPutMask(x, y, m / 255.0);
    }
  }
}

}  // namespace tvn
