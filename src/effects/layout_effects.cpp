// The engine's layout effects: mirrors and tiles of the painted content,
// a fading reflection under it, sampled border rings, and the vignette.
// They read through the effect accessors (transparent black outside the
// image) and write the destination image; the multi-stage ones commit
// between stages so that a later stage reads the earlier result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/parallel.h"
#include "brush/brush_state.h"
#include "core/alloc.h"
#include "core/state.h"
#include "core/guard.h"
#include "effects/effect_context.h"
#include "effects/layout_effects.h"
#include "platform/imaging/drawing.h"
#include "platform/imaging/gaussian_blur.h"
#include "tolvane.h"

namespace tvn {
namespace {

constexpr int64_t kParallelPixels = 1000;

// Truncation toward zero, held to what 32 bits hold (sliders arrive as any
// integer, so products can leave the range); NaN gives 0.
int64_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return int64_t(v);
}

bool Inside(int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < Effect.width && y < Effect.height; }

uint8_t* DstPixel(int64_t x, int64_t y) {
  if (!Effect.destination || !Inside(x, y)) return nullptr;
  return Effect.destination + y * Effect.stride + x * 4;
}

const uint8_t* SrcPixel(int64_t x, int64_t y) {
  return Inside(x, y) ? EffectReadPtr(int32_t(x), int32_t(y)) : nullptr;
}

// Copies all four bytes of (sx, sy) as the accessors read it (zero outside
// the image) to (x, y) of the destination.
void CopyPixel(int64_t sx, int64_t sy, int64_t x, int64_t y) {
  uint8_t* d = DstPixel(x, y);
  if (!d) return;
  if (const uint8_t* s = SrcPixel(sx, sy))
    std::memmove(d, s, 4);
  else
    std::memset(d, 0, 4);
}

struct Extents {
  int32_t x0, y0, x1, y1;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};

// The current layer's content extents (inclusive), the whole page when
// there is no current layer to measure.
Extents ContentExtents() {
  Extents e{0, 0, PageWidth - 1, PageHeight - 1};
  TVN_FindDataExtentsLayerEX(CurrentLayerIndex, &e.x0, &e.y0, &e.x1, &e.y1);
  return e;
}

// Mirror bands. Each copies rows (or columns) across an axis; the rows read
// always lie on the other side of the axis from the rows written, so the
// order of the copies does not matter even when reads come from the
// destination.
void MirrorRowsBelow(int64_t axis) {  // row i > axis copies row 2 axis - i
  const int64_t W = Effect.width, H = Effect.height;
  for (int64_t i = H - 1; i >= std::max<int64_t>(axis + 1, 0); --i)
    for (int64_t x = 0; x < W; ++x) CopyPixel(x, 2 * axis - i, x, i);
}
void MirrorRowsAbove(int64_t axis) {  // row i < axis copies row 2 axis - i
  const int64_t W = Effect.width, H = Effect.height;
  for (int64_t i = 0; i < std::min(axis, H); ++i)
    for (int64_t x = 0; x < W; ++x) CopyPixel(x, 2 * axis - i, x, i);
}
void MirrorColumnsRight(int64_t axis) {  // column i > axis copies 2 axis - i
  const int64_t W = Effect.width, H = Effect.height;
  const int64_t first = std::max<int64_t>(axis + 1, 0);
  for (int64_t y = 0; y < H; ++y)
    for (int64_t i = W - 1; i >= first; --i) CopyPixel(2 * axis - i, y, i, y);
}
void MirrorColumnsLeft(int64_t axis) {  // column i < axis copies 2 axis - i
  const int64_t W = Effect.width, H = Effect.height;
  const int64_t last = std::min(axis, W);
  for (int64_t y = 0; y < H; ++y)
    for (int64_t i = 0; i < last; ++i) CopyPixel(2 * axis - i, y, i, y);
}

// Bytes 0..2 of the brush colour (the high bytes of its 16-bit channels).
void BrushColourBytes(double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = double(Color[c] >> 8) / 255.0;
}

// Two planes freed together, whatever path leaves the vignette.
struct Planes {
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  ~Planes() {
    FreeBlock(a);
    FreeBlock(b);
  }
};

uint8_t ByteOf(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

void EffectMirror() {
  const int64_t W = Effect.width, H = Effect.height;
  if (Effect.v1 > 0) {
    MirrorRowsBelow(H - Trunc(Effect.v1 * double(H / 2)));
    EffectCommit();
  }
  if (Effect.v2 > 0) {
    MirrorRowsAbove(Trunc(Effect.v2 * double(H / 2)));
    EffectCommit();
  }
  if (Effect.v3 > 0) {
    MirrorColumnsRight(W - Trunc(Effect.v3 * double(W / 2)));
    EffectCommit();
  }
  if (Effect.v4 > 0) MirrorColumnsLeft(Trunc(Effect.v4 * double(W / 2)));
}

// An empty extent (a layer with nothing on it, or one colour throughout)
// leaves the image alone: there is no content to mirror or tile, and the
// mirrors about the empty box's bounds would blank the whole image.
void EffectGalleryWrapMirrorAuto() {
  const Extents e = ContentExtents();
  if (e.Empty()) return;
  MirrorRowsBelow(e.y1);
  EffectCommit();
  MirrorRowsAbove(e.y0);
  EffectCommit();
  if (e.x1 < Effect.width - 1) {
    MirrorColumnsRight(e.x1);
    EffectCommit();
  }
  MirrorColumnsLeft(e.x0);
}

void EffectAutoTile() {
  const Extents e = ContentExtents();
  if (e.Empty()) return;
  const int64_t tw = int64_t(e.x1) - e.x0 + 1, th = int64_t(e.y1) - e.y0 + 1;
  const int64_t W = Effect.width, H = Effect.height;
  // Content pixels map onto themselves, so the copies never read a pixel
  // that another copy writes.
  for (int64_t y = 0; y < H; ++y) {
    const int64_t sy = e.y0 + (y + th - e.y0 % th) % th;
    for (int64_t x = 0; x < W; ++x) CopyPixel(e.x0 + (x + tw - e.x0 % tw) % tw, sy, x, y);
  }
  EffectCommit();
}

void EffectAutoMirror() {
  const Extents e = ContentExtents();
  if (e.Empty()) return;
  const int64_t tw = int64_t(e.x1) - e.x0 + 1, th = int64_t(e.y1) - e.y0 + 1;
  const int64_t W = Effect.width, H = Effect.height;
  for (int64_t y = 0; y < H; ++y) {
    const int64_t sy = e.y0 + std::abs((e.y0 - y) % th);
    for (int64_t x = 0; x < W; ++x) CopyPixel(e.x0 + std::abs((e.x0 - x) % tw), sy, x, y);
  }
  EffectCommit();
}

void EffectReflection() {
  const int64_t W = Effect.width, H = Effect.height;
  if (W <= 0 || H <= 0) return;
  const int64_t d = std::max<int64_t>(0, Trunc((1.0 - Effect.v1) * double(H - 1)));
  // Pages lower than 16 rows would divide by zero: they fade as if 16 rows
  // high.
  const int64_t rows16 = std::max<int64_t>(1, H / 16);
  const double fade = Effect.v2 * Effect.v3 / double(rows16);
  const double rowStep = Effect.v4 * 4.0;
  auto alpha = [](int64_t x, int64_t y) {
    const uint8_t* p = SrcPixel(x, y);
    return p ? p[3] : 0;
  };

  int64_t common = 0;  // flag1: the lowest nearly opaque row over all columns
  if (Effect.flag1 == 1)
    for (int64_t x = 0; x < W; ++x)
      for (int64_t y = H - 1; y >= 0; --y)
        if (alpha(x, y) > 253) {
          common = std::max(common, y);
          break;
        }

  for (int64_t x = 0; x < W; ++x) {
    int64_t e;
    if (Effect.flag1 == 1) {
      e = common;
    } else if (Effect.flag2 == 1 || d >= H - 1) {
      e = d - 1;
    } else {
      e = d - 1;
      for (int64_t r = H - 1; r >= d + 1; --r)
        if (alpha(x, r) != 0) {
          e = r;
          break;
        }
    }
    e = std::max<int64_t>(e, 0);
    if (e >= H - 1) continue;
    double o = Effect.v2;
    double f = double(e - 1);
    for (int64_t r = e; r < H; ++r) {
      const uint8_t* s = SrcPixel(x, Trunc(f));
      uint8_t px[4] = {0, 0, 0, 0};
      if (s) std::memcpy(px, s, 4);
      const double a = px[3] * o;
      px[3] = uint8_t(std::isnan(a) ? 0 : std::clamp(a, 0.0, 255.0));
      if (uint8_t* dp = DstPixel(x, r)) std::memcpy(dp, px, 4);
      o -= fade;
      f -= rowStep;
    }
  }
}

void EffectBorderize() {
  const int64_t W = Effect.width, H = Effect.height;
  if (W <= 0 || H <= 0) return;
  const double v1 = Effect.v1;
  const int64_t n = Trunc(double(std::min(W, H) / 2) * Effect.v2);
  // Rings past the middle of the longer side paint nothing.
  const int64_t rings = std::min(n, (std::max(W, H) - 1) / 2 + 1);
  for (int64_t k = 0; k < rings; ++k) {
    int64_t sx, sy;
    if (v1 < 0.25) {
      sx = Trunc(v1 * 4 * double(W)), sy = k;
    } else if (v1 < 0.5) {
      sx = W - k - 1, sy = Trunc((v1 - 0.25) * 4 * double(H));
    } else if (v1 < 0.75) {
      sx = Trunc(double(W) - double(W) * (v1 - 0.5) * 4), sy = H - k - 1;
    } else {
      sx = k, sy = Trunc(double(H) - double(H) * (v1 - 0.75) * 4);
    }
    uint8_t colour[3] = {0, 0, 0};
    if (const uint8_t* s = SrcPixel(sx, sy)) std::memcpy(colour, s, 3);
    auto paint = [&](int64_t x, int64_t y) {
      if (uint8_t* p = DstPixel(x, y)) std::memcpy(p, colour, 3);
    };
    for (int64_t x = k; x <= W - 1 - k; ++x) {
      paint(x, k);
      paint(x, H - 1 - k);
    }
    for (int64_t y = k; y <= H - 1 - k; ++y) {
      paint(k, y);
      paint(W - 1 - k, y);
    }
  }
}

void EffectVignette() {
  const int32_t W = Effect.width, H = Effect.height;
  if (W <= 0 || H <= 0 || !Effect.destination) return;
  const int64_t size = int64_t(W) * H;
  Planes planes;
  planes.a = x_NewCharUndoReduce(size);
  planes.b = x_NewCharUndoReduce(size);
  if (!planes.a || !planes.b) return;
  uint8_t* A = planes.a;
  uint8_t* B = planes.b;

  // Background and shape level.
  const uint8_t flag3 = Effect.flag3;
  uint8_t background = 0, level = 255;
  if (flag3 == 0)
    background = ByteOf(Trunc(255.0 - Effect.v6 * 255.0));
  else if (flag3 == 1)
    level = ByteOf(Trunc(Effect.v6 * 255.0));
  std::memset(A, background, std::size_t(size));

  // Margins around the shape.
  int64_t mx = (int64_t(W) - 2 * Trunc(double(W) * Effect.v5)) / 2;
  int64_t my = (int64_t(H) - 2 * Trunc(double(H) * Effect.v5)) / 2;
  if (Effect.flag5 == 1) mx = my = (W < H ? my : mx);

  if (Effect.flag4 == 0) {
    const double ax = double(std::max<int64_t>(2, (int64_t(W) - 2 * mx) / 2));
    const double ay = double(std::max<int64_t>(2, (int64_t(H) - 2 * my) / 2));
    imaging::draw_ellipse(A, W, H, 1, W, level, imaging::Point{W / 2, H / 2}, ax, ay, 1, 1.0, 0, 0, 0);
  } else if (Effect.flag4 == 1) {
    auto at32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const imaging::Rect r{at32(mx), at32(my), at32(int64_t(W) - mx - 1), at32(int64_t(H) - my)};
    if (r.right >= r.left && r.bottom >= r.top) imaging::fill_solid_rect(A, W, H, 1, W, r, level, 0);
  }

  double sigma = double(std::max(W, H)) * 0.1 * Effect.v4;
  if (sigma == 0) sigma = 0.1;
  // Without the blurred plane there is nothing to weigh the picture by.
  if (!imaging::blur_sigma_usable(sigma)) return;
  RequireSuccess(imaging::gaussian_blur(A, W, H, 1, W, B, W, sigma, imaging::kBlurAllChannels));

  double vignette[3] = {Effect.v1, Effect.v2, Effect.v3};
  if (Effect.v9 != 0) BrushColourBytes(vignette);
  const bool towardColour = Effect.flag1 == 1;
  const bool invert = flag3 == 1;
  const double k0 = Effect.flag2 == 1 ? 0.0 : 1.0;
  // Each pixel reads and writes only itself.
  ParallelFor(0, H, size > kParallelPixels, [&](int32_t y) {
    for (int32_t x = 0; x < W; ++x) {
      double f = B[int64_t(y) * W + x] / 255.0;
      if (invert) f = 1.0 - f;
      double px[4];
      EffectGetD(x, y, px);
      double k = k0;
      if (towardColour) {
        const double u = 1.0 - f;
        for (int c = 0; c < 3; ++c) px[c] = px[3] == 0 ? vignette[c] : f * px[c] + u * vignette[c];
        k = u * k;
      } else {
        k = (1.0 - f) * k;
      }
      px[3] = f * px[3] + k;
      EffectPutD(x, y, px);
    }
  });
}

}  // namespace tvn
