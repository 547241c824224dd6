// The paper texture plane, built from a layer's grey.
#include <algorithm>

#include "core/parallel.h"
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_CreateTexture(int32_t layer) {
  return Guard("CreateTexture", 0, [&]() -> int32_t {
    LayerRecord* src = LayerAt(layer);
    if (!src) return 0;
    if (!TexturePlane) TexturePlane = x_NewCharUndoReduce(PagePixels());
    if (!TexturePlane) return 0;
    // Texture bytes stay within 4..250. A layer smaller than the page
    // covers only part of it; the rest gets 250, the value of white paper.
    const int32_t w = std::min(src->width, PageWidth), h = std::min(src->height, PageHeight);
    ParallelFor(0, PageHeight, PagePixels() > 1000, [&](int32_t y) {
      uint8_t* out = TexturePlane + int64_t(y) * PageWidth;
      const uint16_t* row = src->pixels + int64_t(y) * src->stride;
      for (int32_t x = 0; x < PageWidth; ++x) {
        if (y >= h || x >= w) {
          out[x] = 250;
          continue;
        }
        const uint16_t* p = row + int64_t(x) * 4;
        uint32_t g = ((uint32_t(p[0]) + p[1] + p[2]) / 3) >> 8;
        out[x] = uint8_t(std::clamp<uint32_t>(g, 4, 250));
      }
    });
    return 1;
  });
}

TVN_API void TVN_DeleteTexture(void) {
  Guard("DeleteTexture", [&] {
    FreeBlock(TexturePlane);
    TexturePlane = nullptr;
  });
}

}  // extern "C"
