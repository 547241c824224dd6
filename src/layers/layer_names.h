// Names of the layer slots (TVN_SetLayerName, TVN_GetLayerName).
#pragma once
#include <cstdint>

#include "core/state.h"

namespace tvn {

// Bytes a name keeps, terminator included.
constexpr int32_t kLayerNameBytes = 256;
extern char LayerNames[kLayerSlots][kLayerNameBytes];
// Empties every name: a new or deleted page has none.
void ClearLayerNames();
// Exchanges two slots' names (slots already checked).
void SwapLayerNames(int32_t a, int32_t b);

}  // namespace tvn
