// Settings of the compositor that live as long as the library: the values the
// alpha modes read, the "Alpha Smooth Lum4" variant table, and the checker
// greys the page view lays under transparent areas.
#pragma once
#include <cstdint>

namespace tvn {

// Parameters of one "Alpha Smooth Lum4" variant (modes 48..69, index mode - 48).
// Hi is kept for the host's sake; the blend reads Lo, Slope, Knee and Boost.
struct Lum4Variant {
  float Gain;
  int32_t Lo;
  int32_t Hi;
  float Slope;
  int32_t Knee;
  float Boost;
};

constexpr int32_t kLum4First = 48;
constexpr int32_t kLum4Count = 22;  // modes 48..69

// Coverage the alpha modes paint with where they paint "fully" (default 0xFFFF).
extern uint16_t AlphaLayerOpacity;
// "Alpha Lum Highlight": how strongly bright alpha lightens the colour, and the
// factor from alpha to coverage (both default 1.0).
extern float AlphaLumHighlightStrength;
extern float AlphaLumHighlightTransparent;
// All zero until TVN_CalculateAlphaSmoothLum4Values fills them.
extern Lum4Variant Lum4Variants[kLum4Count];

// Page-view checkerboard greys (defaults 0x9FFF and 0xFFFF).
extern uint16_t CheckerGrey1;
extern uint16_t CheckerGrey2;

}  // namespace tvn
