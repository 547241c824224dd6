// The layer table: creating, deleting, swapping and selecting slots, the
// layer options, and the texture layer that follows from them.
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/large_pages.h"
#include "core/state.h"
#include "layers/layer_names.h"
#include "layers/layers.h"

namespace tvn {
namespace {

// Scales a percentage by k and truncates toward zero, held to 0..hi.
int32_t ScaledPercent(float percent, double k, int32_t hi) {
  const double v = double(percent) * k;
  if (!(v > 0.0)) return 0;  // negative or NaN
  if (v >= double(hi)) return hi;
  return int32_t(v);
}

// The slot index of a record of the table, or -1 for any other record.
int32_t SlotOfRecord(const LayerRecord* r) {
  const auto p = reinterpret_cast<std::uintptr_t>(r);
  const auto first = reinterpret_cast<std::uintptr_t>(&LayerTable[0]);
  const auto end = reinterpret_cast<std::uintptr_t>(&LayerTable[kLayerSlots]);
  if (p < first || p >= end || (p - first) % sizeof(LayerRecord) != 0) return -1;
  return int32_t((p - first) / sizeof(LayerRecord));
}

// The highest non-empty slot among 1..271, or 1 when all are empty.
int32_t HighestUsedSlot() {
  for (int32_t n = kLayerSlots - 1; n > 1; --n)
    if (LayerTable[n].pixels) return n;
  return 1;
}

// Page sides are limited to kMaxPageSide; no layer needs to be larger.
bool ValidLayerSize(int32_t w, int32_t h) {
  return w > 0 && h > 0 && w <= kMaxPageSide && h <= kMaxPageSide;
}

}  // namespace

void StoreModeName(LayerRecord& L, const char* name) {
  if (!name) return;
  const std::size_t len = strnlen(name, sizeof L.modeName);
  if (len < sizeof L.modeName) std::memcpy(L.modeName, name, len + 1);
}

int32_t OpacityFromPercent(float percent) { return ScaledPercent(percent, 2.56, 256); }
int32_t StrengthFromPercent(float percent) { return ScaledPercent(percent, 2.559, 255); }

int32_t LayerMaskOf(int32_t n) {
  if (n < 0 || n >= TopLayerIndex) return 0;
  const int32_t top = TopLayerIndex < kLayerSlots ? TopLayerIndex : kLayerSlots - 1;
  for (int32_t k = n + 1; k <= top; ++k) {
    const LayerRecord& L = LayerTable[k];
    if (L.pixels && L.visible) return L.mode == kModeLayerMask ? k : 0;
  }
  return 0;
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API int32_t TVN_CreateLayer(int32_t n, int32_t w, int32_t h) {
  return Guard("CreateLayer", 0, [&]() -> int32_t {
    if (!SlotInRange(n) || !ValidLayerSize(w, h)) return 0;
    LayerRecord& L = LayerTable[n];
    if (L.pixels && (L.width != w || L.height != h)) {
      FreeBlock(L.pixels);
      L.pixels = nullptr;
    }
    L.width = w;
    L.height = h;
    L.stride = w * 4;
    const int64_t values = int64_t(w) * h * 4;
    if (!L.pixels) {
      L.pixels = x_NewShortUndoReduce(values);
      // A large layer is written in full below and freed whole when a
      // geometry change replaces it: over large pages both take a few
      // dozen faults and frees instead of tens of thousands.
      PreferLargePages(L.pixels, values * 2);
    }
    if (!L.pixels) return 0;
    // The background starts opaque white, every other slot transparent black;
    // a reused buffer is cleared the same way.
    std::memset(L.pixels, n == 1 ? 0xFF : 0x00, std::size_t(values) * sizeof(uint16_t));
    return 1;
  });
}

TVN_API void TVN_DeleteLayer(int32_t n) {
  Guard("DeleteLayer", [&] {
    if (!SlotInRange(n)) return;
    FreeBlock(LayerTable[n].pixels);
    LayerTable[n].pixels = nullptr;
  });
}

// Records are exchanged in place: CurrentLayer and TraceLayer point at table
// entries, so they keep their slots and now see the other layer's contents.
TVN_API void TVN_SwapLayers(int32_t a, int32_t b) {
  Guard("SwapLayers", [&] {
    if (!SlotInRange(a) || !SlotInRange(b) || a == b) return;
    std::swap(LayerTable[a], LayerTable[b]);
    SwapLayerNames(a, b);
  });
}

TVN_API void TVN_SetLayer(int32_t n) {
  Guard("SetLayer", [&] {
    LayerRecord* L = LayerAt(n);
    if (!L) return;
    // A texture layer that becomes current stops supplying the texture; the
    // one it replaces, if it is a visible texture layer, starts.
    if (L->mode == kModeTexturize3) TVN_DeleteTexture();
    if (CurrentLayer && CurrentLayer != L && CurrentLayer->visible &&
        CurrentLayer->mode == kModeTexturize3) {
      const int32_t previous = SlotOfRecord(CurrentLayer);
      if (previous >= 0) TVN_CreateTexture(previous);
    }
    CurrentLayer = L;
    CurrentLayerIndex = n;
    TVN_SaveUndoBackBuffer(n);
  });
}

TVN_API int32_t TVN_GetLayerNum(void) {
  return Guard("GetLayerNum", 0, [] { return CurrentLayerIndex; });
}

TVN_API int32_t TVN_GetLayerCount(void) {
  return Guard("GetLayerCount", 0, [] {
    int32_t count = 0;
    for (const LayerRecord& L : LayerTable) count += L.pixels != nullptr;
    return count;
  });
}

TVN_API int32_t TVN_SetLayerOptions(int32_t n, int32_t visible, int32_t lockAlpha, float percent,
                                    const char* name) {
  return Guard("SetLayerOptions", 0, [&]() -> int32_t {
    LayerRecord* L = LayerAt(n);
    if (!L) return 0;
    if (L->mode == kModeTexturize3) TVN_DeleteTexture();
    L->visible = uint8_t(visible);
    L->lockAlpha = uint8_t(lockAlpha);
    L->strength = 255;
    L->modeName[0] = '\0';
    L->opacity = uint16_t(OpacityFromPercent(percent));
    StoreModeName(*L, name);
    // Derived from the full name, so a name too long to keep still counts.
    L->mode = BlendModeNumber(name);
    TopLayerIndex = HighestUsedSlot();
    if (L != CurrentLayer && L->visible && L->mode == kModeTexturize3) TVN_CreateTexture(n);
    return L->mode;
  });
}

TVN_API void TVN_SetTracingMode(int32_t value) {
  Guard("SetTracingMode", [&] { TracingMode = uint8_t(value); });
}

}  // extern "C"

