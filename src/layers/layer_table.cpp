// PLACEHOLDER: replaced by the layer subsystem implementation.
#include <cstring>
#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
using namespace tvn;
extern "C" {
TVN_API int32_t TVN_CreateLayer(int32_t n, int32_t w, int32_t h) {
  return Guard("CreateLayer", 0, [&]() -> int32_t {
    if (!SlotInRange(n) || w < 0 || h < 0) return 0;
    LayerRecord& L = LayerTable[n];
    if (L.pixels && (L.width != w || L.height != h)) { FreeBlock(L.pixels); L.pixels = nullptr; }
    L.width = w; L.height = h; L.stride = w * 4;
    if (!L.pixels) L.pixels = x_NewShortUndoReduce(int64_t(w) * h * 4);
    if (!L.pixels) return 0;
    std::memset(L.pixels, n == 1 ? 0xFF : 0, size_t(int64_t(w) * h * 8));
    return 1;
  });
}
TVN_API void TVN_DeleteLayer(int32_t n) {
  Guard("DeleteLayer", [&] { if (SlotInRange(n)) { FreeBlock(LayerTable[n].pixels); LayerTable[n].pixels = nullptr; } });
}
TVN_API void TVN_SetLayer(int32_t n) {
  Guard("SetLayer", [&] { if (LayerAt(n)) { CurrentLayer = &LayerTable[n]; CurrentLayerIndex = n; } });
}
TVN_API int32_t TVN_GetLayerNum(void) { return CurrentLayerIndex; }
}
