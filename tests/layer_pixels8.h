// Layer pixels as packed 8-bit RGBA (red in the low byte), for tests that
// build small pictures by hand and read them back.
#pragma once
#include <cstdint>

#include "core/state.h"
#include "tolvane.h"

namespace testpx {

inline uint16_t* At(int32_t slot, int32_t x, int32_t y) {
  const LayerRecord& L = tvn::LayerTable[slot];
  return L.pixels + (int64_t(y) * L.stride + int64_t(x) * 4);
}

inline void Set(int32_t slot, int32_t x, int32_t y, uint32_t rgba) {
  uint16_t* p = At(slot, x, y);
  for (int c = 0; c < 4; ++c) p[c] = uint16_t(((rgba >> (8 * c)) & 0xFF) << 8);
}

inline uint32_t Get(int32_t slot, int32_t x, int32_t y) {
  const uint16_t* p = At(slot, x, y);
  uint32_t v = 0;
  for (int c = 0; c < 4; ++c) v |= uint32_t(p[c] >> 8) << (8 * c);
  return v;
}

// A white background (slot 1) and a transparent layer 2, both visible and
// Normal, layer 2 current: the page most tool tests start from.
inline bool BackgroundAndLayer(int32_t w, int32_t h) {
  if (!TVN_CreateLayer(1, w, h) || !TVN_CreateLayer(2, w, h)) return false;
  TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
  TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
  TVN_SetLayer(2);
  return true;
}

}  // namespace testpx
