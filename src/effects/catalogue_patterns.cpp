// Catalogue rows: the mask writers and the flips (the distortions and
// patterns around them are in catalogue_distortions.cpp).
#include "core/colour_space.h"
#include "effects/catalogue.h"
#include "platform/imaging/flip.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

// Marks the pixels of SrcBuffer32 (as the host left it) whose hue,
// saturation and lightness lie near the chosen colour. The colour's hue,
// saturation and lightness come from sliders 1, 3 and 5, their tolerances
// from sliders 2, 4 and 6.
void MaskGenerateHSL(EffectCall& call) {
  uint8_t r = 0, g = 0, b = 0;
  HSLToRGB(call.f1 * 3.6, call.f3 * 0.01, call.f5 * 0.01, r, g, b);
  if (call.flag1 == 1) TVN_ClearMask(0, 0, 0);
  TVN_CreateMaskFromRGBAImageHSLRange(Src32(), r, g, b, call.f2 * 0.01, call.f4 * 0.01, call.f6 * 0.01,
                                      call.p7 != 0 ? 0 : 255);
}

// The mask writers leave the pixels as they were; the load afterwards
// writes the (unchanged) copy back like every other effect.
void MaskWriter(const char* effect, const EffectCall& call) {
  if (call.flag1 == 1) TVN_ClearMask(0, 0, 0);
  RefreshSrc();
  RunAll(effect, call);
  LoadRGBA(Dst32());
}

void MaskDetail(EffectCall& call) { MaskWriter("Mask Detail", call); }
void MaskHighLow(EffectCall& call) { MaskWriter("Mask High Low", call); }

void HorizontalFlip(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (imaging::horizontal_flip(src, call.W, call.H, 4, call.W * 4)) LoadRGBA(src);
}

void VerticalFlip(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (imaging::vertical_flip(src, call.W * 4, call.H)) LoadRGBA(src);
}

constexpr CatalogueRow kRows[] = {
    {"Mask Generate HSL", MaskGenerateHSL},
    {"Mask Detail", MaskDetail},
    {"Mask High Low", MaskHighLow},
    {"Horizontal Flip", HorizontalFlip},
    {"Vertical Flip", VerticalFlip},
};

}  // namespace

const CatalogueFamily kDistortionAndPatternRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
