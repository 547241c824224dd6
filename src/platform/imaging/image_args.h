// Small shared pieces of the filter routines: the argument check every
// routine starts with, the byte clamp, and the size below which a filter
// stays on the calling thread.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvn::imaging {

// Below this many pixels the filters run on the calling thread.
constexpr int64_t kFilterParallelPixels = 4096;

// A non-null image of positive size, 1..4 bytes a pixel, rows long enough.
inline bool ValidImage(const void* p, int w, int h, int bpp, int rowBytes) {
  return p && w > 0 && h > 0 && bpp >= 1 && bpp <= 4 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// Rounded to the nearest level (halves up, as lround does for the levels)
// and held to 0..255; NaN gives 0.
inline uint8_t ClampByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 254.5) return 255;
  return uint8_t(v + 0.5);
}

}  // namespace tvn::imaging
