// The global settings the alpha blend modes read, and the parameter table of
// the "Alpha Smooth Lum4" variants.
#include <cstdint>

#include "core/guard.h"
#include "layers/compositing_state.h"
#include "tolvane.h"

namespace tvn {

uint16_t AlphaLayerOpacity = 0xFFFF;
float AlphaLumHighlightStrength = 1.0f;
float AlphaLumHighlightTransparent = 1.0f;
Lum4Variant Lum4Variants[kLum4Count] = {};

namespace {

// One variant as designed: the curve's value at the bottom of the alpha range
// (lo), at the top (hi), where the boost starts (top, on the 0..65535 alpha
// scale before it is mapped into the painted range) and the boost's gain.
struct Lum4Row {
  int32_t lo, hi, top;
  float gain;
};

constexpr Lum4Row kLum4Rows[kLum4Count] = {
    {0, 32767, 65535, 1.0f},        // 48 "Alpha Smooth Lum4"
    {0, 32767, 65535, 1.0f},        // 49 "... Default"
    {2048, 40958, 65535, 1.0f},     // 50 "... Soft"
    {10000, 32767, 65535, 1.0f},    // 51 "... Clay"
    {2000, 49151, 49151, 0.1f},     // 52 "... Skin"
    {8000, 24767, 65535, 1.0f},     // 53 "... Muted"
    {4096, 40958, 65535, 1.0f},     // 54 "... Rubber"
    {20000, 36863, 57535, 0.4f},    // 55 "... Puddle"
    {32767, 32767, 65535, 1.0f},    // 56 "... Flat"
    {0, 65535, 65535, 1.0f},        // 57 "... Full Range"
    {4096, 40958, 49151, 0.4f},     // 58 "... Plastic 1"
    {8191, 49151, 40958, 0.5f},     // 59 "... Plastic 2"
    {12000, 36863, 36863, 0.5f},    // 60 "... Aluminum"
    {4096, 40958, 40958, 0.6f},     // 61 "... Steel"
    {0, 24576, 28671, 1.25f},       // 62 "... Dark Metal 1"
    {0, 16383, 53247, 2.2f},        // 63 "... Dark Metal 2"
    {0, 10000, 53247, 2.4f},        // 64 "... Dark Metal 3"
    {0, 24576, 53247, 2.4f},        // 65 "... Chrome"
    {4000, 32767, 30719, 0.45f},    // 66 "... Gold"
    {2000, 32767, 34815, 0.45f},    // 67 "... Brass"
    {32767, 65535, 65535, 1.0f},    // 68 "... Soft Light"
    {34815, 65535, 57344, 0.7f},    // 69 "... Bright Light"
};

// The painted alpha range 0x1FFF..0xFFFF is 57344 wide.
constexpr double kPaintedRange = 57344.0;
constexpr double kTopToAlpha = 0.8750133516441596;  // 57344 / 65535

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_SetAlphaLayerOpacity(float percent) {
  Guard("SetAlphaLayerOpacity", [&] {
    const double v = double(percent) * 0.01 * 65535.0;
    // Percentages outside 0..100 (and NaN) are held to the scale's ends.
    AlphaLayerOpacity = !(v > 0.0) ? uint16_t(0) : v >= 65535.0 ? uint16_t(0xFFFF) : uint16_t(v);
  });
}

TVN_API void TVN_SetAlphaLumHighlightStrength(float value) {
  Guard("SetAlphaLumHighlightStrength", [&] { AlphaLumHighlightStrength = value; });
}

TVN_API void TVN_SetAlphaLumHighlightTransparent(float value) {
  Guard("SetAlphaLumHighlightTransparent", [&] { AlphaLumHighlightTransparent = value; });
}

TVN_API void TVN_CalculateAlphaSmoothLum4Values(void) {
  Guard("CalculateAlphaSmoothLum4Values", [] {
    for (int32_t i = 0; i < kLum4Count; ++i) {
      const Lum4Row& row = kLum4Rows[i];
      Lum4Variant& v = Lum4Variants[i];
      v.Gain = row.gain;
      v.Lo = row.lo;
      v.Hi = row.hi;
      v.Slope = float(double(row.hi - row.lo) * (1.0 / kPaintedRange));
      v.Knee = int32_t(double(row.top) * kTopToAlpha + 8191.0);
      // A knee at the very top never boosts (no alpha lies above it), so the
      // boost would only be a division by zero: store 0.
      v.Boost = v.Knee >= 65535 ? 0.0f : float(double(v.Gain) * (kPaintedRange / double(65535 - v.Knee)) * 0.5);
    }
  });
}

TVN_API void TVN_SetAlphaSmoothLum4Values(int32_t, int32_t, int32_t, int32_t) {
  Guard("SetAlphaSmoothLum4Values", [] {});
}

}  // extern "C"
