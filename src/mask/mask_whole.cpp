// Whole-mask operations: invert, clear, save and load as grey images,
// combine a grey image in, and move values between the mask and the
// current layer.
#include <algorithm>
#include <cstring>

#include "core/parallel.h"
#include "core/guard.h"
#include "core/state.h"
#include "mask/state.h"

namespace tvn {
namespace {

// The current layer may be smaller or larger than the page: the layer
// calls work on the part the two share, so neither buffer is overrun.
struct LayerOverlap {
  // Borrowed from the layer table and, like the sizes, only to be used after CurrentOverlap has
  // returned true.
  LayerRecord* layer = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Fails when there is no mask, no current layer with pixels or no shared area, and callers then
// leave everything unchanged. A 300 by 100 layer on a 200 by 150 page shares 200 by 100, counted
// from the top-left corner of both.
bool CurrentOverlap(LayerOverlap& o) {
  if (!MaskPlane) return false;
  o.layer = CurrentWithPixels();
  if (!o.layer) return false;
  o.width = std::min(o.layer->width, PageWidth);
  o.height = std::min(o.layer->height, PageHeight);
  return o.width > 0 && o.height > 0;
}

// fn(pixel, mask value) for every pixel of the overlap; rows are split over
// the thread team and every pixel depends only on itself.
template <class F>
void ForEachLayerPixel(const LayerOverlap& o, F fn) {
  LayerRecord* L = o.layer;
  const int32_t w = o.width;
  const int32_t h = o.height;
  ParallelFor(0, h, int64_t(w) * h > kMaskParallelPixels, [&](int32_t y) {
    uint16_t* px = L->pixels + int64_t(y) * L->stride;
    uint16_t* m = MaskPlane + int64_t(y) * PageWidth;
    for (int32_t x = 0; x < w; ++x, px += 4) fn(px, m[x]);
  });
}

// fn(mask value) for every page pixel.
template <class F>
void ForEachMaskValue(F fn) {
  const int64_t n = PagePixels();
  uint16_t* m = MaskPlane;
  ParallelFor(0, n, n > kMaskParallelPixels, [&](int64_t i) {
    fn(m[i]);
  });
}

enum CombineOp { kCombineAdd = 0, kCombineSubtract = 1, kCombineReplace = 2 };

// The match is exact and case-sensitive. A null or unknown name falls back to adding.
int CombineOpOf(const char* name) {
  if (name && std::strcmp(name, "Subtract") == 0) return kCombineSubtract;
  if (name && std::strcmp(name, "Replace") == 0) return kCombineReplace;
  return kCombineAdd;
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_InvertMask(void) {
  Guard("InvertMask", [&] {
    if (!MaskPlane) return;
    // Exact at 16 bits, so inverting twice restores the mask: 0x1234 becomes 0xEDCB and then
    // 0x1234 again.
    ForEachMaskValue([](uint16_t& v) { v = uint16_t(0xFFFF - v); });
  });
}

TVN_API void TVN_ClearMask(int32_t r, int32_t g, int32_t b) {
  Guard("ClearMask", [&] {
    if (!MaskPlane) return;
    // The mean goes in unshifted, whereas TVN_LoadMask shifts its byte mean up by 8, so r, g and b
    // count on the 16-bit scale. The 64-bit sum cannot overflow.
    const uint16_t value = GreyToMaskValue((int64_t(r) + g + b) / 3);
    std::fill_n(MaskPlane, PagePixels(), value);
  });
}

TVN_API void TVN_SaveMask(uint8_t* dst, int32_t rowBytes) {
  Guard("SaveMask", [&] {
    if (!dst || !MaskPlane || int64_t(rowBytes) < int64_t(PageWidth) * 3) return;
    const int32_t w = PageWidth;
    const int32_t h = PageHeight;
    ParallelFor(0, h, PagePixels() > kMaskParallelPixels, [&](int32_t y) {
      const uint16_t* m = MaskPlane + int64_t(y) * w;
      uint8_t* d = dst + int64_t(y) * rowBytes;
      for (int32_t x = 0; x < w; ++x, d += 3) {
        // Protected pixels show white.
        const uint8_t grey = uint8_t(255 - (m[x] >> 8));
        d[0] = d[1] = d[2] = grey;
      }
    });
  });
}

TVN_API void TVN_LoadMask(const uint8_t* src, int32_t rowBytes, int32_t width, int32_t height) {
  Guard("LoadMask", [&] {
    if (!src || !MaskPlane) return;
    const int32_t w = std::min(width, PageWidth);
    const int32_t h = std::min(height, PageHeight);
    if (w <= 0 || h <= 0 || int64_t(rowBytes) < int64_t(w) * 3) return;
    ParallelFor(0, h, int64_t(w) * h > kMaskParallelPixels, [&](int32_t y) {
      const uint8_t* s = src + int64_t(y) * rowBytes;
      uint16_t* m = MaskPlane + int64_t(y) * PageWidth;
      for (int32_t x = 0; x < w; ++x, s += 3) {
        m[x] = GreyToMaskValue(int64_t((uint32_t(s[0]) + s[1] + s[2]) / 3) << 8);
      }
    });
  });
}

TVN_API void TVN_CombineMask(const uint8_t* img, int32_t rowBytes, int32_t flag, int32_t level, const char* name) {
  Guard("CombineMask", [&] {
    if (!img || !MaskPlane || int64_t(rowBytes) < int64_t(PageWidth) * 3) return;
    const int op = CombineOpOf(name);
    // With the flag the image is a shape on black: its black pixels take the
    // level and everything else is left alone.
    const bool shape = (flag & 0xFF) == 1;
    const int32_t w = PageWidth;
    const int32_t h = PageHeight;
    ParallelFor(0, h, PagePixels() > kMaskParallelPixels, [&](int32_t y) {
      const uint8_t* s = img + int64_t(y) * rowBytes;
      uint16_t* m = MaskPlane + int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x, s += 3) {
        uint32_t v = (uint32_t(s[0]) + s[1] + s[2]) / 3;
        if (shape) v = (v == 0) ? uint32_t(level) : 0u;
        v <<= 8;
        if (v <= 255) continue;
        const uint32_t old = m[x];
        switch (op) {
          case kCombineAdd:  // more protection
            m[x] = v > old ? uint16_t(0) : uint16_t(old - v);
            break;
          case kCombineSubtract:  // less protection
            m[x] = uint16_t(std::min<uint32_t>(old + v, 0xFFFF));
            break;
          default:
            m[x] = uint16_t(0xFF00 - v);
            break;
        }
      }
    });
  });
}

TVN_API void TVN_CreateMaskFromImage(void) {
  Guard("CreateMaskFromImage", [&] {
    LayerOverlap o;
    if (!CurrentOverlap(o)) return;
    ForEachLayerPixel(o, [](const uint16_t* p, uint16_t& m) {
      m = GreyToMaskValue((uint32_t(p[0]) + p[1] + p[2]) / 3);
    });
  });
}

TVN_API void TVN_CreateMaskFromImageLuma(void) {
  Guard("CreateMaskFromImageLuma", [&] {
    LayerOverlap o;
    if (!CurrentOverlap(o)) return;
    ForEachLayerPixel(o, [](const uint16_t* p, uint16_t& m) {
      // The weights 3, 4 and 1 add up to 8, so the shift by 3 keeps full white at 0xFFFF. Pure
      // green gives 32767.
      m = GreyToMaskValue((3 * uint32_t(p[0]) + 4 * uint32_t(p[1]) + p[2]) >> 3);
    });
  });
}

TVN_API void TVN_CreateMaskFromAlpha(void) {
  Guard("CreateMaskFromAlpha", [&] {
    LayerOverlap o;
    if (!CurrentOverlap(o)) return;
    // Alpha is copied as it stands, without GreyToMaskValue, so an opaque pixel gets 0xFFFF, the
    // value TVN_SaveMask shows as black.
    ForEachLayerPixel(o, [](const uint16_t* p, uint16_t& m) { m = p[3]; });
  });
}

TVN_API void TVN_CreateImageFromMask(void) {
  Guard("CreateImageFromMask", [&] {
    LayerOverlap o;
    if (!CurrentOverlap(o)) return;
    ForEachLayerPixel(o, [](uint16_t* p, uint16_t& m) {
      // Protection as grey, capped at the 8-bit white.
      const uint16_t g = uint16_t(std::min(0xFFFF - int32_t(m), 0xFF00));
      // Mask 0xFFFF draws black and 0 draws 0xFF00. The layer's old colour and alpha are
      // overwritten throughout the overlap.
      p[0] = p[1] = p[2] = g;
      p[3] = 0xFFFF;
    });
  });
}

TVN_API void TVN_CreateAlphaFromMask(int32_t kind) {
  Guard("CreateAlphaFromMask", [&] {
    // Kind 0 replaces the alpha with the mask value, 1 adds it and 2 subtracts it. Other kinds do
    // nothing, and colours are never touched.
    if (kind < 0 || kind > 2) return;
    LayerOverlap o;
    if (!CurrentOverlap(o)) return;
    if (kind == 0) {
      ForEachLayerPixel(o, [](uint16_t* p, uint16_t& m) { p[3] = m; });
    } else if (kind == 1) {
      ForEachLayerPixel(o, [](uint16_t* p, uint16_t& m) {
        // Summed as 32-bit integers, where the largest total of 131070 fits, and only then held to
        // 0xFFFF.
        p[3] = uint16_t(std::min(int32_t(p[3]) + int32_t(m), 0xFFFF));
      });
    } else {
      ForEachLayerPixel(o, [](uint16_t* p, uint16_t& m) {
        // The signed difference may go below zero before it is held: alpha 0x4000 less mask 0x8000
        // gives 0.
        p[3] = uint16_t(std::max(int32_t(p[3]) - int32_t(m), 0));
      });
    }
  });
}

}  // extern "C"
