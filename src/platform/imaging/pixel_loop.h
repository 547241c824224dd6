// Argument checks and the row loop shared by the per-pixel routines of the
// tone, artistic and blur families.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/parallel.h"

namespace tvn::imaging {

// Images of this many pixels or more run their rows on the thread team.
constexpr int64_t kParallelPixels = 1 << 15;

// An 8-bit image the routines can walk: pixels present, positive sizes, 1 to
// 4 bytes a pixel and rows holding at least width x bytes a pixel.
inline bool ValidImage(const void* pixels, int w, int h, int bpp, int rowBytes) {
  return pixels && w > 0 && h > 0 && bpp >= 1 && bpp <= 4 && int64_t(rowBytes) >= int64_t(w) * bpp;
}

// body(y) for every row, on the team for larger images. Each row is computed
// the same way whichever thread takes it.
template <class F>
void ForEachRow(int w, int h, F&& body) {
  ParallelFor(0, h, int64_t(w) * h >= kParallelPixels, [&](int64_t y) { body(int(y)); });
}

// The colour channels of a pixel of bpp bytes: all of them for grey and RGB,
// all but the last for grey + alpha and RGBA.
inline int ColourChannels(int bpp) { return bpp == 2 ? 1 : std::min(bpp, 3); }

inline uint8_t ClampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }
inline uint8_t ClampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Luma of a colour with the usual weights (0.299, 0.587, 0.114), rounded, in
// integers: (77 r + 150 g + 29 b + 128) >> 8.
inline int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }

// Luma of the pixel at p (grey images: byte 0).
inline int PixelLuma(const uint8_t* p, int bpp) { return bpp >= 3 ? Luma(p[0], p[1], p[2]) : p[0]; }

// A well-mixed 32-bit hash of a seed and a position: the random numbers of
// the seeded filters come from here, one per pixel and use, so that a pixel
// draws the same numbers whichever thread computes it.
inline uint32_t Hash(uint32_t seed, uint32_t x, uint32_t y, uint32_t k = 0) {
  uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du ^ k * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// The hash as a number in [0, 1).
inline double Unit(uint32_t h) { return double(h >> 8) * (1.0 / 16777216.0); }

}  // namespace tvn::imaging
