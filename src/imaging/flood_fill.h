// Helpers of the fill tool and the magic wand that tests reach directly.
#pragma once
#include <cstdint>

namespace tvn {

// Returned by FindFreeColour when every one of the 16,777,216 colours occurs.
constexpr uint32_t kNoFreeColour = 256;

// The first colour r + g * 256 + b * 65536 that no pixel of the RGBA32
// image (`pixels` pixels, packed) has, searching blue, then green, then red
// upward; kNoFreeColour when all are used, 0 for a null image.
uint32_t FindFreeColour(const uint8_t* image, int64_t pixels);

// The same search for the marking modes: false when no colour is free
// (and for a null image), so that a used colour is never taken as a marker.
bool FreeMarkerColour(const uint8_t* image, int64_t pixels, uint32_t& colour);

// The fill and wand tolerance: trunc(t x 0.00002 x 195075) in single
// precision, a squared RGB distance (t = 50000 covers every colour pair).
int32_t FillTolerance(int32_t t);

}  // namespace tvn
