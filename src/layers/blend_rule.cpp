// Out-of-line forms of the blend rule. The compositor's reference path and
// the single-pixel entry point call these, so the rule is compiled once with
// the mode as a run-time value: the yardstick the per-mode fast rows are
// compared against.
#include "layers/blend_rule.h"

namespace tvn::blend {

void CompositePixel(int32_t mode, const uint16_t* src, const uint16_t* mask, uint16_t* dst, int32_t opacity,
                    uint32_t strength, bool lockAlpha, bool sameMode) {
  CompositePixelAs(FamilyMode(mode), VariantOf(mode), mode, src, mask, dst, opacity, strength, lockAlpha,
                   sameMode);
}

bool MergePixelGeneric(uint32_t d[4], uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t mode,
                       int32_t opacity, bool lockAlpha) {
  return MergePixel16(d, r, g, b, a, mode, opacity, lockAlpha);
}

}  // namespace tvn::blend
