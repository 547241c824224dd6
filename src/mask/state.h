// Selection mask: display options, the mask-maker switch and the value
// mappings every mask builder shares. The plane itself and its enable and
// display switches live with the page (core/state.h).
#pragma once
#include <cstdint>

namespace tvn {

// View tint of masked pixels: 8-bit components stored shifted left by 8.
// Tint1 on 32 x 32 squares where (x / 32 + y / 32) is odd, Tint2 where even.
extern uint16_t MaskTint1[3];
extern uint16_t MaskTint2[3];
// 0: the tint is drawn at half strength.
extern int32_t MaskTintFull;
// Set by TVN_SetMaskMakerOn: dabs paint into the mask instead of the layer.
extern uint8_t MaskMakerOn;

// Row loops over the page run on the thread team above this many pixels.
constexpr int64_t kMaskParallelPixels = 1000;

// The value a builder stores for protection level L (0..255):
// ((0xFFFF - L) << 8) kept to 16 bits, so 0 -> 0xFF00 and 255 -> 0.
inline uint16_t MaskLevelValue(int32_t level) {
  return uint16_t((0xFFFFu - uint32_t(level)) << 8);
}

// A 16-bit grey read as protection: black (d <= 255) leaves the pixel fully
// paintable, 16-bit white (above 0xFF00) protects it fully.
inline uint16_t GreyToMaskValue(int64_t d) {
  if (d <= 255) return 0xFFFF;
  if (d <= 0xFF00) return uint16_t(0xFF00 - d);
  return 0;
}

}  // namespace tvn
