// Blend buffers: the paint a brush carries (up to 20, one current). The host
// loads the current buffer from the canvas under the brush (copy), lets it
// take up canvas colour gradually (mix), tints or filters it; dabs then paint
// from it and write canvas colour back into it.
//
// A buffer is MaxBrushSize x MaxBrushSize RGBA64 pixels addressed in shape
// coordinates: for a host point (x, y) and a brush of side Size, buffer
// pixel (bx, by) lies over page pixel (x - Size/2 + bx, y - Size/2 + by).
#include <algorithm>
#include <cstring>
#include <new>

#include "core/parallel.h"
#include "brush/brush_state.h"
#include "brush/mix_modes.h"
#include "brush/state.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "undo/state.h"

namespace tvn {

int32_t BlendBufferCount = 0;
LayerRecord BlendBuffers[kMaxBlendBuffers] = {};
LayerRecord* CurrentBlendBuffer = &BlendBuffers[0];

}  // namespace tvn

using namespace tvn;

namespace {

// A mix runs its rows on the thread team above this many rows.
constexpr int32_t kMixParallelRows = 36;

// The current buffer as the operations address it: its own pixels, row
// stride and size, so that no operation reaches past the buffer even when it
// was made for another brush size than the page's.
struct Buffer {
  uint16_t* px = nullptr;
  int32_t side = 0;    // the brush square it serves: Size, held to the buffer
  int64_t stride = 0;  // 16-bit values a row
  int64_t values = 0;  // 16-bit values in all
};

Buffer CurrentBuffer() {
  const LayerRecord* B = CurrentBlendBuffer;
  if (!B || !B->pixels || B->width < 0 || B->height < 0 || B->stride < int64_t(B->width) * 4) return {};
  Buffer buf;
  buf.px = B->pixels;
  buf.side = std::clamp(Size, 0, std::min(B->width, B->height));
  buf.stride = B->stride;
  buf.values = int64_t(B->stride) * B->height;
  return buf;
}

// A page-sized RGBA64 image to copy or mix from (a layer may be smaller than
// the page; only the part both cover is read).
struct Source {
  const uint16_t* px;
  int32_t w, h;
  int64_t stride;  // 16-bit values per row
};

Source PageSource(const uint16_t* px) { return {px, PageWidth, PageHeight, PageStride}; }
Source LayerSource(const LayerRecord* L) {
  if (!L || !L->pixels) return {nullptr, 0, 0, 0};
  return {L->pixels, L->width, L->height, L->stride};
}

// The brush square for host point (x, y), clipped to the page and to the
// source: page pixels [x0, x1) x [y0, y1); buffer pixel = page pixel - origin.
struct Square {
  int32_t x0, y0, x1, y1;
  int64_t ox, oy;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Square BrushSquare(int32_t side, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t left = int64_t(x) - side / 2, top = int64_t(y) - side / 2;
  Square sq;
  sq.ox = left;
  sq.oy = top;
  sq.x0 = int32_t(std::clamp<int64_t>(left, 0, w));
  sq.y0 = int32_t(std::clamp<int64_t>(top, 0, h));
  sq.x1 = int32_t(std::clamp<int64_t>(left + side, 0, w));
  sq.y1 = int32_t(std::clamp<int64_t>(top + side, 0, h));
  return sq;
}

uint16_t* BufferPixel(const Buffer& buf, const Square& sq, int32_t px, int32_t py) {
  return buf.px + (int64_t(py) - sq.oy) * buf.stride + (int64_t(px) - sq.ox) * 4;
}

// The source alpha weakened by the selection mask: mask m (below full) is
// first brought to (m x 0xFFFF) >> 16, then alpha x m / 65535, truncated.
uint32_t MaskedAlpha(uint32_t sA, int32_t px, int32_t py) {
  if (!MaskEnabled || !MaskPlane) return sA;
  const uint32_t m = MaskPlane[int64_t(py) * (MaskStride / 2) + px];
  const uint32_t mm = m < 0xFFFF ? (m * 0xFFFFu) >> 16 : 0xFFFFu;
  return uint32_t(double(sA) * double(mm) / 65535.0);
}

// ---- Copy -------------------------------------------------------------------

int32_t CopyFrom(const Source& src, int32_t x, int32_t y, int32_t s, int32_t flag) {
  const Buffer buf = CurrentBuffer();
  if (BlendStrength == 0 || !buf.px || !src.px) return 0;
  const Square sq = BrushSquare(buf.side, x, y, std::min(PageWidth, src.w), std::min(PageHeight, src.h));
  const int64_t keep = 256 - int64_t(s), take = s;
  // A transparent source pixel carries the colour at a fixed alpha; 256 << 8
  // does not fit 16 bits and means full.
  const uint16_t bareAlpha = uint16_t(std::clamp<int64_t>((flag ? keep : take) * 256, 0, 0xFFFF));
  for (int32_t py = sq.y0; py < sq.y1; ++py) {
    const uint16_t* in = src.px + int64_t(py) * src.stride;
    for (int32_t px = sq.x0; px < sq.x1; ++px) {
      const uint16_t* S = in + int64_t(px) * 4;
      uint16_t* P = BufferPixel(buf, sq, px, py);
      const uint32_t sA = MaskedAlpha(S[3], px, py);
      if (sA == 0) {
        P[0] = Color[0];
        P[1] = Color[1];
        P[2] = Color[2];
        P[3] = bareAlpha;
        continue;
      }
      for (int c = 0; c < 3; ++c)
        P[c] = uint16_t(std::min<int64_t>(((S[c] * keep + Color[c] * take) >> 8) + 1, 0xFF00));
      P[3] = uint16_t((int64_t(sA) * keep + Color[3] * take) >> 8);
    }
  }
  return 1;
}

int32_t CopyFromMask(int32_t x, int32_t y, int32_t s) {
  const Buffer buf = CurrentBuffer();
  if (BlendStrength == 0 || !buf.px || !MaskPlane) return 0;
  // The mask value the current colour paints: black gives full permission.
  // A 16-bit colour brighter than 0xFF00 gives none (the plain formula
  // would go below zero there).
  const int64_t lum = (int64_t(Color[0]) + Color[1] + Color[2]) / 3;
  const int64_t v = lum < 256 ? 0xFFFF : std::max<int64_t>(0xFF00 - lum, 0);
  // Mask making reads the buffer as one 16-bit value a pixel, rows a
  // buffer stride apart; the square is addressed in those units.
  const Square sq = BrushSquare(buf.side, x, y, PageWidth, PageHeight);
  const int64_t maskRow = MaskStride / 2;
  for (int32_t py = sq.y0; py < sq.y1; ++py) {
    uint16_t* out = buf.px + (int64_t(py) - sq.oy) * buf.stride;
    const uint16_t* mrow = MaskPlane + int64_t(py) * maskRow;
    for (int32_t px = sq.x0; px < sq.x1; ++px) {
      const int64_t r = s * v + int64_t(mrow[px]) * (256 - int64_t(s));
      out[int64_t(px) - sq.ox] = uint16_t(r < 0xFF0000 ? (r >> 8) + 1 : 0xFF00);
    }
  }
  return 1;
}

// ---- Mix --------------------------------------------------------------------

// Takeup weight 0..0xFFFF from an amount 0..256.
uint32_t Takeup(int32_t amount) { return uint32_t(std::clamp<int64_t>(int64_t(amount) * 256, 0, 0xFFFF)); }

// Modes the buffer mix combines by; every other number leaves the buffer
// colour as it is (X = P).
bool MixesByMode(int32_t mode) {
  return mode == 33 || (mode >= 34 && mode <= 48) || (mode >= 249 && mode <= 262) || mode == 295 ||
         mode == 340 || mode == 387 || mode == 388 || mode == 425;
}

// X: the buffer pixel P (as the paint) combined with the canvas pixel S (as
// the target) by MixMode, as the mode table gives it: no MixValue weighting,
// no coverage, no pre-tint. X's alpha stays P's unless the mode sets one.
// The mode may also change the canvas colour it is taken against (mode 340
// takes it as mid grey), and the take-up that follows sees that change.
void MixModeResult(const uint16_t* P, uint32_t* S, uint32_t* X) {
  const mix::u32 paint[4] = {P[0], P[1], P[2], P[3]};
  X[0] = P[0], X[1] = P[1], X[2] = P[2], X[3] = P[3];
  const int32_t mode = MixMode;
  if (!MixesByMode(mode)) return;
  if (mode == 33) {
    // The multiply of the plain family at full coverage: it composites
    // alpha as well.
    mix::MixPlain<mix::Plain::Multiply>(0xFFFF, paint, S, X);
    return;
  }
  const mix::Params params{mode, MixValue, MixValueInverse, MixShift, ColorBanks.R, ColorBanks.G, ColorBanks.B,
                           Color};
  mix::u32 x[3], alpha = 0;
  bool alphaSet = false;
  switch (mix::EffectResult(params, paint, S, x, &alpha, &alphaSet)) {
    case mix::Kind::Keep:
      for (int c = 0; c < 4; ++c) X[c] = S[c];
      break;
    case mix::Kind::Result:
    case mix::Kind::Final:
      X[0] = x[0], X[1] = x[1], X[2] = x[2];
      if (alphaSet) X[3] = alpha;
      break;
  }
}

void MixPixel(uint16_t* P, const uint16_t* src, uint32_t sA, uint32_t t) {
  if (sA == 0) {
    P[3] = uint16_t((uint32_t(P[3]) * (0x10000u - t)) >> 16);
    return;
  }
  if (t == 0) return;
  if (P[3] == 0) {
    P[0] = src[0];
    P[1] = src[1];
    P[2] = src[2];
    P[3] = uint16_t(sA);
    return;
  }
  // The buffer plays the paint, the canvas (with its masked alpha) the
  // target.
  uint32_t S[4] = {src[0], src[1], src[2], sA};
  uint32_t X[4];
  MixModeResult(P, S, X);
  const uint32_t keep = 0x10000u - t;
  for (int c = 0; c < 3; ++c)
    P[c] = uint16_t(std::min<uint32_t>(((((X[c] * keep) >> 8) + ((S[c] * t) >> 8)) >> 8) + 1, 0xFF00));
  P[3] = uint16_t((((X[3] * keep) >> 8) + ((sA * t) >> 8)) >> 8);
}

int32_t MixFrom(const Source& src, int32_t x, int32_t y, int32_t amount) {
  const Buffer buf = CurrentBuffer();
  if (BlendStrength == 0 || !buf.px || !src.px) return 0;
  const Square sq = BrushSquare(buf.side, x, y, std::min(PageWidth, src.w), std::min(PageHeight, src.h));
  if (sq.empty()) return 1;
  const uint32_t t = Takeup(amount);
  // Every row touches its own buffer row only, so rows run independently.
  ParallelFor(sq.y0, sq.y1, sq.y1 - sq.y0 > kMixParallelRows, [&](int32_t py) {
    const uint16_t* in = src.px + int64_t(py) * src.stride;
    for (int32_t px = sq.x0; px < sq.x1; ++px) {
      const uint16_t* S = in + int64_t(px) * 4;
      MixPixel(BufferPixel(buf, sq, px, py), S, MaskedAlpha(S[3], px, py), t);
    }
  });
  return 1;
}

// ---- Tint -------------------------------------------------------------------

int32_t Tint(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t amount) {
  const Buffer buf = CurrentBuffer();
  if (BlendStrength == 0 || !buf.px) return 0;
  const uint32_t t = Takeup(amount), keep = 0x10000u - t;
  const int64_t c8[3] = {int64_t(r) * 256, int64_t(g) * 256, int64_t(b) * 256};
  const Square sq = BrushSquare(buf.side, x, y, PageWidth, PageHeight);
  for (int32_t py = sq.y0; py < sq.y1; ++py)
    for (int32_t px = sq.x0; px < sq.x1; ++px) {
      uint16_t* P = BufferPixel(buf, sq, px, py);
      for (int c = 0; c < 3; ++c) {
        int64_t v;
        if (P[3] != 0)
          v = ((((P[c] * int64_t(keep)) >> 8) + ((c8[c] * t) >> 8)) >> 8) + 1;
        else
          v = c8[c];
        P[c] = uint16_t(std::clamp<int64_t>(v, 0, 0xFF00));
      }
    }
  return 1;
}

// ---- Filter -----------------------------------------------------------------

void Filter(int32_t kind, int64_t threshold) {
  const Buffer buf = CurrentBuffer();
  if (!buf.px) return;
  if (kind != 289 && kind != 290 && kind != 291 && kind != 292 && kind != 519) return;
  for (int32_t by = 0; by < buf.side; ++by) {
    uint16_t* P = buf.px + int64_t(by) * buf.stride;
    for (int32_t bx = 0; bx < buf.side; ++bx, P += 4) {
      const uint16_t g = uint16_t((uint32_t(P[0]) + P[1] + P[2]) / 3);
      switch (kind) {
        case 289: P[0] = P[1] = P[2] = g; break;
        case 290:
          for (int c = 0; c < 3; ++c) P[c] = uint16_t(65535 - P[c]);
          break;
        case 291:
          for (int c = 0; c < 3; ++c)
            if (P[c] < threshold) P[c] = 0;
          break;
        case 292:
          for (int c = 0; c < 3; ++c)
            if (P[c] > threshold) P[c] = 0xFF00;
          break;
        default: P[3] = g; break;  // 519
      }
    }
  }
}

// Whether buffer record i is allocated for the page's brush size.
bool MadeForBrush(const LayerRecord& b, int64_t side) {
  return b.pixels && b.width == side && b.height == side && b.stride == side * 4;
}

}  // namespace

extern "C" {

TVN_API void TVN_SetBlendBufferCount(int32_t n) {
  Guard("SetBlendBufferCount", [&] {
    if (n > kMaxBlendBuffers) n = kMaxBlendBuffers;
    if (n < 0) n = 0;
    const int64_t side = MaxBrushSize > 0 ? MaxBrushSize : 0;
    // Buffers made for another brush size (the page was recreated with a
    // new maximum while the count stayed) are made again like a new count:
    // dabs and the operations here address them with the page's stride.
    bool rebuild = n != BlendBufferCount;
    for (int32_t i = 0; i < n && !rebuild; ++i) rebuild = !MadeForBrush(BlendBuffers[i], side);
    if (rebuild) {
      for (LayerRecord& b : BlendBuffers) {
        FreeBlock(b.pixels);
        b.pixels = nullptr;
        b.width = b.height = b.stride = 0;
      }
      for (int32_t i = 0; i < n; ++i) {
        uint16_t* px = x_NewShortUndoReduce(side * side * 4);
        if (!px) throw std::bad_alloc();  // count stays as it was
        std::memset(px, 0, std::size_t(side * side * 8));
        BlendBuffers[i].pixels = px;
        BlendBuffers[i].width = int32_t(side);
        BlendBuffers[i].height = int32_t(side);
        BlendBuffers[i].stride = int32_t(side * 4);
      }
      BlendBufferCount = n;
    }
    CurrentBlendBuffer = &BlendBuffers[0];
  });
}

TVN_API LayerRecord* TVN_SelectBlendBuffer(int32_t i) {
  return Guard("SelectBlendBuffer", static_cast<LayerRecord*>(nullptr), [&] {
    // Held to the count first, then to 0, so that a count of 0 selects
    // buffer 0 (which then has no pixels) instead of a slot before it.
    if (i >= BlendBufferCount) i = BlendBufferCount - 1;
    if (i < 0) i = 0;
    CurrentBlendBuffer = &BlendBuffers[i];
    return CurrentBlendBuffer;
  });
}

TVN_API void TVN_ClearBlendBuffer(void) {
  Guard("ClearBlendBuffer", [&] {
    const Buffer buf = CurrentBuffer();
    if (buf.px) std::memset(buf.px, 0, size_t(buf.values) * 2);
  });
}

TVN_API void TVN_FillBlendBuffer(int32_t a, int32_t b, int32_t hi, int32_t lo) {
  Guard("FillBlendBuffer", [&] {
    const Buffer buf = CurrentBuffer();
    if (buf.px) std::memset(buf.px, lo & 0xFF, size_t(buf.values) * 2);
  });
}
TVN_API int32_t TVN_DoCopyBlendBuffer(int32_t x, int32_t y, const uint16_t* src, int32_t s, int32_t flag) {
  return Guard("DoCopyBlendBuffer", 0, [&] { return CopyFrom(PageSource(src), x, y, s, flag); });
}

TVN_API int32_t TVN_CopyBlendBufferSurface(int32_t x, int32_t y, int32_t s, int32_t flag) {
  return Guard("CopyBlendBufferSurface", 0,
               [&] { return CopyFrom(LayerSource(CurrentWithPixels()), x, y, s, flag); });
}

TVN_API int32_t TVN_CopyBlendBufferLayer(int32_t n, int32_t x, int32_t y, int32_t s) {
  return Guard("CopyBlendBufferLayer", 0, [&] { return CopyFrom(LayerSource(LayerAt(n)), x, y, s, 0); });
}

TVN_API int32_t TVN_CopyBlendBufferHistory(int32_t x, int32_t y, int32_t s) {
  return Guard("CopyBlendBufferHistory", 0, [&] { return CopyFrom(PageSource(BackBuffer.pixels), x, y, s, 0); });
}

TVN_API int32_t TVN_CopyBlendBufferUnderLayer(int32_t x, int32_t y, int32_t s) {
  return TVN_CopyBlendBufferHistory(x, y, s);
}

TVN_API int32_t TVN_CopyBlendBufferTrace(int32_t x, int32_t y, int32_t s) {
  return Guard("CopyBlendBufferTrace", 0, [&] { return CopyFrom(LayerSource(TraceLayer), x, y, s, 0); });
}

TVN_API int32_t TVN_DoCopyBlendBufferMask(int32_t x, int32_t y, int32_t s) {
  return Guard("DoCopyBlendBufferMask", 0, [&] { return CopyFromMask(x, y, s); });
}

TVN_API int32_t TVN_DoMixBlendBuffer(int32_t x, int32_t y, const uint16_t* src, int32_t amount) {
  return Guard("DoMixBlendBuffer", 0, [&] { return MixFrom(PageSource(src), x, y, amount); });
}

TVN_API int32_t TVN_MixBlendBufferSurface(int32_t x, int32_t y, int32_t amount) {
  return Guard("MixBlendBufferSurface", 0, [&] {
    const LayerRecord* from = PaintLayer.pixels ? &PaintLayer : CurrentWithPixels();
    return MixFrom(LayerSource(from), x, y, amount);
  });
}

TVN_API int32_t TVN_MixBlendBufferLayer(int32_t n, int32_t x, int32_t y, int32_t amount) {
  return Guard("MixBlendBufferLayer", 0, [&] { return MixFrom(LayerSource(LayerAt(n)), x, y, amount); });
}

TVN_API int32_t TVN_MixBlendBufferHistory(int32_t x, int32_t y, int32_t amount) {
  return Guard("MixBlendBufferHistory", 0,
               [&] { return MixFrom(PageSource(BackBuffer.pixels), x, y, amount); });
}

TVN_API int32_t TVN_MixBlendBufferUnderLayer(int32_t x, int32_t y, int32_t amount) {
  return TVN_MixBlendBufferHistory(x, y, amount);
}

TVN_API int32_t TVN_MixBlendBufferTrace(int32_t x, int32_t y, int32_t amount) {
  return Guard("MixBlendBufferTrace", 0, [&] { return MixFrom(LayerSource(TraceLayer), x, y, amount); });
}

TVN_API int32_t TVN_DoColorBlendBuffer(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t spare,
                                       int32_t amount) {
  return Guard("DoColorBlendBuffer", 0, [&] { return Tint(x, y, r, g, b, amount); });
}

TVN_API int32_t TVN_FilterBlendBuffer(int32_t kind, int32_t level) {
  return Guard("FilterBlendBuffer", 0, [&] {
    const int64_t threshold = int64_t(level * 655.35);
    Filter(kind, threshold);
    return int32_t(threshold);
  });
}

}  // extern "C"
