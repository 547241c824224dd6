// The page's pixel format and the small per-pixel rules every subsystem that
// moves pixels shares: 8 <-> 16 bit channels, the coverage with which the
// selection mask and the texture plane weaken a write, and packed
// RGBA32 <-> RGBA64 rows.
//
// Layers are RGBA64 (four uint16 per pixel, R G B A, straight alpha). An 8-bit
// value enters as v << 8, so 8-bit white is 0xFF00, and leaves as its high
// byte, without rounding.
#pragma once
#include <cstdint>

#include "core/state.h"

namespace tvn {

constexpr uint32_t kFullCoverage = 0xFFFF;

inline uint16_t To16(uint32_t v8) { return uint16_t(v8 << 8); }
inline uint8_t To8(uint32_t v16) { return uint8_t((v16 >> 8) & 0xFF); }

// Index of page pixel (x, y) in the mask and texture planes.
inline int64_t PageIndex(int32_t x, int32_t y) { return int64_t(y) * PageWidth + x; }

// Whether any plane can weaken a write at all.
inline bool CoverageApplies() { return (MaskEnabled && MaskPlane) || TexturePlane; }

// Byte coverage: the texture byte doubled, and the high byte of the mask,
// each scaling with +1 so that the top of the range maps onto 0xFFFF.
// Used by the masked loads and the masked clears.
inline uint32_t ByteCoverage(int64_t pageIndex) {
  uint32_t c = kFullCoverage;
  if (TexturePlane) {
    const uint32_t t2 = 2u * TexturePlane[pageIndex];
    if (t2 == 0)
      c = 0;
    else if (t2 < 255)
      c = ((t2 + 1) * 0xFFFFu) >> 8;
  }
  if (MaskEnabled && MaskPlane) {
    const uint32_t m = uint32_t(MaskPlane[pageIndex]) >> 8;
    if (m == 0)
      c = 0;
    else if (m < 255)
      c = (c * (m + 1)) >> 8;
  }
  return c;
}
inline uint32_t ByteCoverage(int32_t x, int32_t y) { return ByteCoverage(PageIndex(x, y)); }

// Word coverage: the doubled texture byte and the full 16-bit mask value,
// without the +1. Used where alpha is scaled by the selection.
inline uint32_t WordCoverage(int64_t pageIndex) {
  uint32_t c = kFullCoverage;
  if (TexturePlane) {
    const uint32_t t2 = 2u * TexturePlane[pageIndex];
    if (t2 < 255) c = (t2 * 0xFFFFu) >> 8;
  }
  if (MaskEnabled && MaskPlane) {
    const uint32_t m = MaskPlane[pageIndex];
    if (m < 0xFFFF) c = (c * m) >> 16;
  }
  return c;
}
inline uint32_t WordCoverage(int32_t x, int32_t y) { return WordCoverage(PageIndex(x, y)); }

// A new 16-bit value n over an old one o with coverage c (0 < c < 0xFFFF;
// callers handle the two ends: full coverage stores n, none keeps o).
// Each product is brought down by 8 bits before the sum, as the engine
// always has; the last bit of every blended pixel depends on it.
inline uint16_t CoverageBlend(uint32_t n, uint32_t o, uint32_t c) {
  return uint16_t((((n * c) >> 8) + ((o * (0xFFFFu - c)) >> 8)) >> 8);
}

// Packed RGBA32 -> RGBA64, every byte (alpha included) shifted left 8.
inline void RGBA32ToRGBA64(const uint8_t* src, uint16_t* dst, int64_t pixels) {
  for (int64_t i = 0, n = pixels * 4; i < n; ++i) dst[i] = To16(src[i]);
}
// Packed RGBA64 -> RGBA32, the high byte of every value.
inline void RGBA64ToRGBA32(const uint16_t* src, uint8_t* dst, int64_t pixels) {
  for (int64_t i = 0, n = pixels * 4; i < n; ++i) dst[i] = To8(src[i]);
}

}  // namespace tvn
