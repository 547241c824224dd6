// The per-layer rebuild shared by resize, seam carving, canvas size, crop
// and quarter turns.
#include "imaging/geometry_layers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/large_pages.h"
#include "core/parallel.h"
#include "core/state.h"
#include "tolvane.h"

namespace tvn {
namespace {

constexpr int64_t kParallelPixels = 1000;

// New pixels waiting to replace a slot's; freed unless installed.
struct BuiltLayers {
  uint16_t* pixels[kLayerSlots] = {};
  ~BuiltLayers() {
    for (uint16_t*& p : pixels) FreeBlock(p);
  }
  void InstallAll(int32_t w, int32_t h) {
    for (int32_t n = 0; n < kLayerSlots; ++n) {
      if (!pixels[n]) continue;
      LayerRecord& L = LayerTable[n];
      FreeBlock(L.pixels);
      L.pixels = pixels[n];
      L.width = w;
      L.height = h;
      L.stride = w * 4;
      pixels[n] = nullptr;
    }
  }
};

// The block's pixels widened (v << 8) into a layer-sized buffer; the part of
// the layer the block does not cover is cleared as a new slot is.
void Widen(const uint8_t* out, int32_t outW, int32_t outH, uint16_t* pixels, int32_t w, int32_t h, int32_t slot) {
  const int32_t cols = std::min(outW, w), rows = std::min(outH, h);
  const uint16_t blank = slot == 1 ? 0xFFFF : 0;
  ParallelFor(0, h, int64_t(w) * h > kParallelPixels, [&](int64_t y) {
    uint16_t* d = pixels + y * int64_t(w) * 4;
    int32_t x = 0;
    if (y < rows) {
      const uint8_t* s = out + y * int64_t(outW) * 4;
      for (; x < cols * 4; ++x) d[x] = uint16_t(s[x] << 8);
    }
    std::fill(d + x, d + int64_t(w) * 4, blank);
  });
}

// The delete, create and load order, lockAlpha cleared for the load.
// False when the new layer could not be made (the slot is then empty).
bool RecreateSlot(int32_t n, int32_t w, int32_t h, const uint8_t* out, int32_t outW, int32_t outH) {
  const uint8_t lockAlpha = LayerTable[n].lockAlpha;
  LayerTable[n].lockAlpha = 0;
  TVN_DeleteLayer(n);
  const bool made = TVN_CreateLayer(n, w, h) != 0;
  if (made) TVN_LoadRGBA32Layer(out, outW * 4, n, 0, 0, outW, outH, 0);
  LayerTable[n].lockAlpha = lockAlpha;
  return made;
}

}  // namespace

bool GeometrySizeValid(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= kMaxPageSide && h <= kMaxPageSide; }

void KeepHighBytes(uint16_t* pixels, int64_t values) {
  ParallelForBlocks(0, values, values > kParallelPixels * 4, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) pixels[i] &= 0xFF00;
  });
}

bool RebuildLayers(int32_t layerW, int32_t layerH, int32_t outW, int32_t outH, const LayerTransform& transform,
                   const LayerMove& move) {
  if (!GeometrySizeValid(layerW, layerH) || !GeometrySizeValid(outW, outH) || PagePixels() <= 0) return false;
  ScopedBlock page(PagePixels() * 4);
  ScopedBlock out(int64_t(outW) * outH * 4);
  // Without its two working blocks nothing is rebuilt: the layers are as
  // they were, and the call reports it.
  if (!page.p || !out.p) throw std::bad_alloc();
  PreferLargePages(page.p, PagePixels() * 4);
  PreferLargePages(out.p, int64_t(outW) * outH * 4);
  BuiltLayers built;
  bool oneByOne = false;
  bool failed = false;  // a layer kept its old pixels: the page is not all rebuilt
  const int64_t layerValues = int64_t(layerW) * layerH * 4;
  for (int32_t n = 1; n <= std::min(TopLayerIndex, kLayerSlots - 1); ++n) {
    const LayerRecord* L = LayerAt(n);
    if (!L) continue;
    if (move && !oneByOne && outW == layerW && outH == layerH && L->width == PageWidth &&
        L->height == PageHeight && L->stride == PageWidth * 4) {
      uint16_t* pixels = x_NewShortUndoReduce(layerValues);
      PreferLargePages(pixels, layerValues * 2);
      if (pixels) {
        if (move(L->pixels, pixels)) {
          built.pixels[n] = pixels;
        } else {
          FreeBlock(pixels);
          failed = true;
        }
        continue;
      }
    }
    // A layer smaller than the page leaves part of the block unread.
    if (L->width < PageWidth || L->height < PageHeight) std::memset(page.p, 0, std::size_t(PagePixels() * 4));
    TVN_GetRGBA32Layer(page.p, PageWidth * 4, n);
    if (!transform(n, page.p, out.p)) {
      failed = true;
      continue;
    }
    if (!oneByOne) {
      uint16_t* pixels = x_NewShortUndoReduce(layerValues);
      PreferLargePages(pixels, layerValues * 2);
      if (pixels) {
        Widen(out.p, outW, outH, pixels, layerW, layerH, n);
        built.pixels[n] = pixels;
        continue;
      }
      oneByOne = true;
      built.InstallAll(layerW, layerH);
    }
    if (!RecreateSlot(n, layerW, layerH, out.p, outW, outH)) failed = true;
  }
  built.InstallAll(layerW, layerH);
  // The layers that could be rebuilt are in place; one that kept its old
  // pixels (its routine ran out of memory) is reported, not passed over.
  if (failed) throw RoutineFailure();
  return true;
}

}  // namespace tvn
