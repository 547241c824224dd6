// The paint layer: the page-sized layer that holds the stroke in progress
// until it is merged into the current layer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/parallel.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "layers/layers.h"
#include "platform/imaging/blur.h"

namespace tvn {
namespace {

int64_t PaintLayerValues() {
  return int64_t(PaintLayer.width) * int64_t(PaintLayer.height) * 4;
}

// Extents that any painted pixel will shrink-wrap: (PageWidth, PageHeight, 0, 0).
void EmptyPaintLayerExtents() {
  PaintLayer.x0 = PageWidth;
  PaintLayer.y0 = PageHeight;
  PaintLayer.x1 = 0;
  PaintLayer.y1 = 0;
}

struct FreeBlockDeleter {
  void operator()(uint8_t* p) const { FreeBlock(p); }
};
using Plane = std::unique_ptr<uint8_t, FreeBlockDeleter>;

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_CreatePaintLayer(float opacityPercent, float strengthPercent, const char* name) {
  return Guard("CreatePaintLayer", 0, [&]() -> int32_t {
    if (!PaintLayer.pixels && PagePixels() > 0) {
      PaintLayer.width = PageWidth;
      PaintLayer.height = PageHeight;
      PaintLayer.stride = PageWidth * 4;
      PaintLayer.pixels = x_NewShortUndoReduce(PaintLayerValues());
      if (PaintLayer.pixels) {
        PaintLayer.x0 = 0;
        PaintLayer.y0 = 0;
        PaintLayer.x1 = PaintLayer.width;
        PaintLayer.y1 = PaintLayer.height;
        TVN_ClearPaintLayer();
      }
    }
    // An existing buffer is only renamed and re-optionised, never cleared.
    StoreModeName(PaintLayer, name);
    PaintLayer.visible = 1;
    PaintLayer.lockAlpha = 0;
    PaintLayer.opacity = uint16_t(OpacityFromPercent(opacityPercent));
    PaintLayer.strength = uint16_t(StrengthFromPercent(strengthPercent));
    PaintLayer.mode = BlendModeNumber(name);
    return PaintLayer.mode;
  });
}

TVN_API void TVN_ClearPaintLayer(void) {
  Guard("ClearPaintLayer", [] {
    if (!PaintLayer.pixels) return;
    std::memset(PaintLayer.pixels, 0, std::size_t(PaintLayerValues()) * sizeof(uint16_t));
    EmptyPaintLayerExtents();
  });
}

TVN_API void TVN_ClearPaintLayer_old(void) {
  Guard("ClearPaintLayer_old", [] {
    LayerRecord& P = PaintLayer;
    if (!P.pixels) return;
    std::memset(P.pixels, 0xFF, std::size_t(PaintLayerValues()) * sizeof(uint16_t));
    // Only the part of the extents that lies on the layer is zeroed.
    const int32_t x0 = std::max(P.x0, 0), y0 = std::max(P.y0, 0);
    const int32_t x1 = std::min(P.x1, P.width), y1 = std::min(P.y1, P.height);
    if (x0 < x1)
      for (int32_t y = y0; y < y1; ++y)
        std::memset(P.pixels + int64_t(y) * P.stride + int64_t(x0) * 4, 0,
                    std::size_t(x1 - x0) * 4 * sizeof(uint16_t));
    EmptyPaintLayerExtents();
  });
}

TVN_API void TVN_DeletePaintLayer(void) {
  Guard("DeletePaintLayer", [] {
    FreeBlock(PaintLayer.pixels);
    PaintLayer.pixels = nullptr;
  });
}

TVN_API void TVN_SetPaintLayerExtents(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Guard("SetPaintLayerExtents", [&] {
    if (!PaintLayer.pixels) return;
    PaintLayer.x0 = x0;
    PaintLayer.y0 = y0;
    PaintLayer.x1 = x1;
    PaintLayer.y1 = y1;
  });
}

// Whole records change places; CurrentLayer keeps pointing at its slot.
TVN_API void TVN_SwapPaintLayer(int32_t n) {
  Guard("SwapPaintLayer", [&] {
    if (!SlotInRange(n)) return;
    std::swap(PaintLayer, LayerTable[n]);
  });
}

TVN_API void TVN_BlurPaintLayerAlpha(void) {
  Guard("BlurPaintLayerAlpha", [] {
    LayerRecord& P = PaintLayer;
    if (!P.pixels || P.width <= 0 || P.height <= 0) return;
    const int32_t w = P.width, h = P.height;
    const int64_t pixels = int64_t(w) * h;
    Plane alpha(x_NewCharUndoReduce(pixels));
    if (!alpha) return;
    Plane blurred(x_NewCharUndoReduce(pixels));
    if (!blurred) return;

    ParallelFor(0, h, pixels > 1000, [&](int32_t y) {
      const uint16_t* row = P.pixels + int64_t(y) * P.stride;
      uint8_t* out = alpha.get() + int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x) out[x] = uint8_t(row[int64_t(x) * 4 + 3] >> 8);
    });

    if (!imaging::blur_image(alpha.get(), w, h, 1, w, blurred.get(), w, 100, 1)) return;

    // Nearly opaque pixels stay fully opaque, so the stroke's body keeps its
    // strength and only the fringe softens.
    ParallelFor(0, h, pixels > 1000, [&](int32_t y) {
      uint16_t* row = P.pixels + int64_t(y) * P.stride;
      const uint8_t* a = alpha.get() + int64_t(y) * w;
      const uint8_t* b = blurred.get() + int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x)
        row[int64_t(x) * 4 + 3] = a[x] >= 240 ? uint16_t(0xFFFF) : uint16_t(b[x] << 8);
    });
  });
}

}  // extern "C"
