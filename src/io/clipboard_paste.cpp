// The placed pastes: scaled and rotated (with the EX2 cache), warped to a
// size, and the clipboard picture made into an image brush or a brush shape.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/new_rgba.h"
#include "core/state.h"
#include "io/clipboard.h"
#include "layers/compositor.h"
#include "platform/imaging/overlay.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/rotate.h"
#include "platform/system/clipboard.h"
#include "tolvane.h"

namespace tvn::io {
namespace {

constexpr int32_t kMaxSide = sys::kClipboardMaxSide;

// One transformed paste picture kept between calls, and the key it was made
// with.
struct ClipEX2Cache {
  uint8_t* px = nullptr;
  int32_t w = 0, h = 0;
  int32_t size = 0, angle = 0, smooth = 0;
};
ClipEX2Cache g_cache;

void ClearCache() {
  FreeBlock(g_cache.px);
  g_cache = {};
}

// Replaces NewRGBA by `px` (from x_NewCharUndoReduce), w x h.
void AdoptNewRGBA(uint8_t* px, int32_t w, int32_t h) {
  ReleaseNewRGBA();
  NewRGBA = px;
  NewRGBAWidth = w;
  NewRGBAHeight = h;
}

uint8_t* ZeroedPicture(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  uint8_t* p = x_NewCharUndoReduce(w * h * 4);
  if (p) std::memset(p, 0, size_t(w * h * 4));
  return p;
}

// Resizes NewRGBA to nw x nh: smooth premultiplies around the filter, else
// the nearest pixel is taken. A target that cannot be had leaves NewRGBA as
// it was.
void ResizeNewRGBA(int32_t nw, int32_t nh, bool smooth, int filter) {
  if (nw == NewRGBAWidth && nh == NewRGBAHeight) return;
  uint8_t* dst = ZeroedPicture(nw, nh);
  if (!dst) return;
  const int32_t w = NewRGBAWidth, h = NewRGBAHeight;
  int ok;
  if (smooth) {
    TVN_AdjustRGBA32PreFilter(NewRGBA, w, h);
    ok = imaging::resize(NewRGBA, w, h, w * 4, dst, nw, nh, nw * 4, 4, filter, 0);
    TVN_AdjustRGBA32PostFilter(dst, nw, nh);
  } else {
    ok = imaging::resize(NewRGBA, w, h, w * 4, dst, nw, nh, nw * 4, 4, imaging::kFilterNearest, 0);
  }
  if (!ok) {
    FreeBlock(dst);
    RequireSuccess(0);
  }
  AdoptNewRGBA(dst, nw, nh);
}

// Scales NewRGBA so that its longer side becomes `size`.
void ScaleNewRGBA(int32_t size, bool smooth, bool areaWhenShrinking) {
  const double s = double(size) / double(std::max(NewRGBAWidth, NewRGBAHeight));
  if (s == 1.0) return;
  const int32_t nw = int32_t(std::max(1.0, std::min(1e9, std::trunc(s * NewRGBAWidth))));
  const int32_t nh = int32_t(std::max(1.0, std::min(1e9, std::trunc(s * NewRGBAHeight))));
  int filter;
  if (areaWhenShrinking)
    filter = nw < NewRGBAWidth ? imaging::kFilterAreaAverage : imaging::kFilterLanczos3;
  else
    filter = (nw < 5 || nh < 5 || NewRGBAWidth < 5 || NewRGBAHeight < 5) ? imaging::kFilterBicubic
                                                                         : imaging::kFilterLanczos3;
  ResizeNewRGBA(nw, nh, smooth, filter);
}

// Turns NewRGBA by angle hundredths of a degree (0 and 36000 leave it).
void RotateNewRGBA(int32_t angle, int flags, bool premultiply) {
  if (angle == 0 || angle == 36000) return;
  const double radians = angle * 0.01 * 0.017453292500000002;
  int rw = 0, rh = 0;
  if (!imaging::rotated_pixel_size(radians, NewRGBAWidth, NewRGBAHeight, &rw, &rh) || !rw || !rh) return;
  uint8_t* dst = ZeroedPicture(rw, rh);
  if (!dst) return;
  const int32_t w = NewRGBAWidth, h = NewRGBAHeight;
  if (premultiply) TVN_AdjustRGBA32PreFilter(NewRGBA, w, h);
  const int ok = imaging::rotate_image(NewRGBA, w, h, 4, w * 4, dst, rw * 4, 0, 0, radians, flags);
  if (premultiply) TVN_AdjustRGBA32PostFilter(dst, rw, rh);
  if (!ok) {
    FreeBlock(dst);
    RequireSuccess(0);
  }
  AdoptNewRGBA(dst, rw, rh);
}

void PutCache(int32_t size, int32_t angle, int32_t smooth) {
  Guard("x_PutClipEX2Cache", [&] {
    ClearCache();
    const int64_t bytes = int64_t(NewRGBAWidth) * NewRGBAHeight * 4;
    uint8_t* p = x_NewCharUndoReduce(bytes);
    if (!p) return;
    std::memcpy(p, NewRGBA, size_t(bytes));
    g_cache = {p, NewRGBAWidth, NewRGBAHeight, size, angle, smooth};
  });
}

// NewRGBA becomes a copy of the cached picture when the key matches.
bool GetCache(int32_t size, int32_t angle, int32_t smooth) {
  return Guard("x_GetClipEX2Cache", false, [&] {
    if (!g_cache.px || g_cache.size != size || g_cache.angle != angle || g_cache.smooth != smooth) return false;
    if (!CreateNewRGBA(g_cache.w, g_cache.h)) return false;
    std::memcpy(NewRGBA, g_cache.px, size_t(g_cache.w) * size_t(g_cache.h) * 4);
    return true;
  });
}

// Clips NewRGBA, placed at (x, y), to the page, applies mask and texture
// when asked and merges it into the paint layer or the current layer.
void PlaceNewRGBA(int32_t x, int32_t y, int32_t opacity, bool toPaintLayer, bool useMask) {
  const int64_t vx0 = std::max<int64_t>(x, 0), vy0 = std::max<int64_t>(y, 0);
  const int64_t vx1 = std::min<int64_t>(int64_t(x) + NewRGBAWidth, PageWidth);
  const int64_t vy1 = std::min<int64_t>(int64_t(y) + NewRGBAHeight, PageHeight);
  if (vx1 <= vx0 || vy1 <= vy0) return;
  const int32_t vw = int32_t(vx1 - vx0), vh = int32_t(vy1 - vy0);
  if (vw != NewRGBAWidth || vh != NewRGBAHeight) {
    uint8_t* part = ZeroedPicture(vw, vh);
    if (!part) throw std::bad_alloc();
    imaging::overlay_image(part, vw, vh, 4, vw * 4, NewRGBA, NewRGBAWidth, NewRGBAHeight, NewRGBAWidth * 4,
                           std::min(x, 0), std::min(y, 0), 1.0, 0);
    AdoptNewRGBA(part, vw, vh);
  }
  if (useMask) TVN_AdjustRGBA32RectByMaskAndTexture(NewRGBA, int32_t(vx0), int32_t(vy0), vw, vh);
  LayerRecord* target = nullptr;
  int32_t mode = 0;
  uint8_t lockAlpha = 0;
  if (toPaintLayer && PaintLayer.pixels) {
    target = &PaintLayer;
    mode = 32;  // "Alpha Normal"
    PaintLayer.x0 = PaintLayer.y0 = 0;
    PaintLayer.x1 = PageWidth;
    PaintLayer.y1 = PageHeight;
  } else if (LayerRecord* L = CurrentWithPixels()) {
    target = L;
    lockAlpha = L->lockAlpha;
  }
  if (!target || target->width < vx1 || target->height < vy1) return;
  const int64_t n = int64_t(vw) * vh;
  uint16_t* wide = x_NewShortUndoReduce(n * 4);
  if (!wide) throw std::bad_alloc();
  for (int64_t i = 0; i < n * 4; ++i) wide[i] = uint16_t(NewRGBA[i] << 8);
  MergeRGBA64(wide, 0, 0, vw, vh, vw * 4, nullptr, target->pixels, int32_t(vx0), int32_t(vy0), target->stride,
              mode, 0, uint16_t(std::clamp(opacity, 0, 256)), 255, lockAlpha, 0);
  FreeBlock(wide);
}

// Centres NewRGBA on a transparent size x size square (from
// x_NewCharUndoReduce; null when it cannot be had).
uint8_t* CentredSquare(int32_t size) {
  uint8_t* sq = ZeroedPicture(size, size);
  if (!sq) return nullptr;
  imaging::overlay_image(sq, size, size, 4, size * 4, NewRGBA, NewRGBAWidth, NewRGBAHeight, NewRGBAWidth * 4,
                         (size - NewRGBAWidth) / 2, (size - NewRGBAHeight) / 2, 1.0, 1);
  return sq;
}

// The clipboard picture scaled and centred on a size x size square, as the
// image brush commands use it; null without a picture.
uint8_t* BrushSquare(int32_t size) {
  if (size <= 0 || size > kMaxSide || !TVN_FromClipboard()) return nullptr;
  ScaleNewRGBA(size, true, true);
  uint8_t* sq = CentredSquare(size);
  ReleaseNewRGBA();
  if (!sq) throw std::bad_alloc();
  return sq;
}

// Releases NewRGBA however the paste ends.
struct NewRGBAScope {
  ~NewRGBAScope() { ReleaseNewRGBA(); }
};

}  // namespace
}  // namespace tvn::io

using namespace tvn;
using namespace tvn::io;

extern "C" {

TVN_API int32_t TVN_FromClipboardIntoEX2(int32_t x, int32_t y, int32_t size, int32_t angle, int32_t centred,
                                         int32_t smooth, int32_t opacity, int32_t toPaintLayer, int32_t useMask) {
  return Guard("FromClipBoardIntoEX", 0, [&]() -> int32_t {
    const bool cached = GetCache(size, angle, smooth);
    if (!cached && !ReadClipboardIntoNewRGBA()) return 0;
    NewRGBAScope scope;  // from here on NewRGBA is the paste's own
    if (!cached) {
      ScaleNewRGBA(size, smooth != 0, false);
      RotateNewRGBA(angle, smooth ? (imaging::kRotateExpand | imaging::kRotateSmooth) : imaging::kRotateExpand,
                    smooth != 0);
      PutCache(size, angle, smooth);
    }
    if (centred == 1) {
      x -= NewRGBAWidth / 2;
      y -= NewRGBAHeight / 2;
    }
    PlaceNewRGBA(x, y, opacity, toPaintLayer != 0, useMask != 0);
    return 0;
  });
}

TVN_API int32_t TVN_FromClipboardWarpSize(int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth,
                                          int32_t opacity, int32_t toPaintLayer, int32_t useMask) {
  return Guard("FromClipBoardWarpSize", 0, [&]() -> int32_t {
    if (!ReadClipboardIntoNewRGBA()) return 0;
    NewRGBAScope scope;
    const int32_t nw = std::max(1, width), nh = std::max(1, height);
    const bool tiny = nw < 5 || nh < 5 || NewRGBAWidth < 5 || NewRGBAHeight < 5;
    ResizeNewRGBA(nw, nh, smooth != 0, tiny ? imaging::kFilterBicubic : imaging::kFilterLanczos3);
    PlaceNewRGBA(x, y, opacity, toPaintLayer != 0, useMask != 0);
    return 0;
  });
}

TVN_API void TVN_ClearClipEX2Cache(void) {
  Guard("ClearClipEX2Cache", [] { ClearCache(); });
}

TVN_API void TVN_FromClipboardToImageBrush(int32_t size) {
  Guard("FromClipBoardToImageBrush", [&] {
    uint8_t* sq = BrushSquare(size);
    if (!sq) return;
    TVN_LoadImageBrushFromRGBA32(sq, size, size);
    FreeBlock(sq);
  });
}

TVN_API void TVN_FromClipboardToImageBrushFile(const char* path, int32_t size) {
  Guard("TVN_FromClipboardToImageBrushFile", [&] {
    if (!path) return;
    uint8_t* sq = BrushSquare(size);
    if (!sq) return;
    const int32_t ok = TVN_WriteToFileRGBA32(sq, size, size, path, ".png", 300);
    FreeBlock(sq);
    RequireSuccess(ok);
  });
}

TVN_API void TVN_FromClipboardToShapeFile(const char* path, int32_t size, int32_t angle) {
  Guard("TVN_FromClipboardToShapeFile", [&] {
    if (!path || size <= 0 || size > kMaxSide || !TVN_FromClipboard()) return;
    NewRGBAScope scope;
    ScaleNewRGBA(size, true, true);
    RotateNewRGBA(angle, imaging::kRotatePremultiplied, false);
    const int64_t n = int64_t(NewRGBAWidth) * NewRGBAHeight;
    bool opaque = true;
    for (int64_t i = 0; i < n && opaque; ++i) opaque = NewRGBA[i * 4 + 3] == 255;
    // An opaque drawing: the darker the pixel, the denser the dab.
    if (opaque)
      for (int64_t i = 0; i < n; ++i) {
        uint8_t* p = NewRGBA + i * 4;
        p[3] = uint8_t(255 - (p[0] + p[1] + p[2]) / 3);
      }
    uint8_t* sq = CentredSquare(size);
    if (!sq) throw std::bad_alloc();
    for (int64_t i = 0; i < int64_t(size) * size; ++i) {
      uint8_t* p = sq + i * 4;
      p[0] = p[1] = p[2] = p[3];
      p[3] = 255;
    }
    const int32_t ok = TVN_WriteToFileRGBA32(sq, size, size, path, ".png", 300);
    FreeBlock(sq);
    RequireSuccess(ok);
  });
}

}  // extern "C"
