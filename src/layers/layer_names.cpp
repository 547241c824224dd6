// Layer names. The layer record has no name of its own; hosts that exchange
// layered documents (OpenRaster) keep one per slot here. A name stays with
// its slot's record through TVN_SwapLayers.
#include <cstring>

#include "core/guard.h"
#include "core/state.h"
#include "layers/layer_names.h"
#include "layers/layers.h"
#include "tolvane.h"

namespace tvn {

char LayerNames[kLayerSlots][kLayerNameBytes] = {};

void ClearLayerNames() {
  for (char* name : LayerNames) name[0] = '\0';
}

void SwapLayerNames(int32_t a, int32_t b) {
  char t[kLayerNameBytes];
  std::memcpy(t, LayerNames[a], kLayerNameBytes);
  std::memcpy(LayerNames[a], LayerNames[b], kLayerNameBytes);
  std::memcpy(LayerNames[b], t, kLayerNameBytes);
}

}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_SetLayerName(int32_t slot, const char* name) {
  Guard("SetLayerName", [&] {
    if (!SlotInRange(slot)) return;
    char* out = LayerNames[slot];
    const size_t n = name ? strnlen(name, kLayerNameBytes - 1) : 0;
    std::memcpy(out, name ? name : "", n);
    out[n] = '\0';
    // A name cut inside a UTF-8 sequence loses the partial character.
    size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(out[end - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(out[end - 1]);
      const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (n - (end - 1) < want) out[end - 1] = '\0';
    }
  });
}

TVN_API const char* TVN_GetLayerName(int32_t slot) {
  return Guard("GetLayerName", static_cast<const char*>(""), [&]() -> const char* {
    return SlotInRange(slot) ? LayerNames[slot] : "";
  });
}

TVN_API int32_t TVN_GetLayerOptions(int32_t slot, int32_t* visible, int32_t* lockAlpha, int32_t* opacity,
                                    char* modeName) {
  return Guard("GetLayerOptions", 0, [&]() -> int32_t {
    const LayerRecord* L = LayerAt(slot);
    if (!L) return 0;
    if (visible) *visible = L->visible;
    if (lockAlpha) *lockAlpha = L->lockAlpha;
    if (opacity) *opacity = L->opacity;
    if (modeName) {
      const char* name = BlendModeName(L->mode);
      std::strcpy(modeName, name ? name : "Normal");
    }
    return 1;
  });
}

}  // extern "C"
