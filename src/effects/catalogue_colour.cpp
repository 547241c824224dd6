// Catalogue rows: colour adjustments and reductions.
//
// Most rows adjust a copy of the layer in place with one library routine
// and load it back only when the routine succeeded; a few work in 24 bits
// (the routines that take three-byte pixels) or go through ImageMagick.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdint>

#include "core/colour_space.h"
#include "core/large_pages.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "platform/imaging/tone.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int kAllChannels = 15;

// SrcBuffer24 from the layer, the routine on it in place, loaded only if it
// succeeds, then freed.
template <class F>
void Src24Routine(F&& routine) {
  TVN_IPLAllocSrcBuffer24();
  uint8_t* src = Src24();
  if (src && routine(src)) LoadRGB(src);
  TVN_IPLFreeSrcBuffer24();
}

void Colorize(EffectCall& call) {
  const IslValue values[] = {{3, double(Q(call.f1))}, {4, double(Q(call.f2))}, {5, double(Q(call.f3))}};
  RefreshSrc();
  IslPass(28, values, 3);
}

// Palette sizes of the selector 0..8; any other selector takes 4.
int32_t PaletteSize(int32_t selector) {
  static constexpr int32_t kSizes[] = {2, 3, 4, 8, 16, 32, 64, 128, 256};
  return selector >= 0 && selector <= 8 ? kSizes[selector] : 4;
}

void ReduceColors(EffectCall& call) {
  MagickPass(
      [](void* wand, const EffectCall& c) {
        return MagickQuantizeImage(static_cast<MagickWand*>(wand), size_t(PaletteSize(c.p7)), ColorspaceType(1), 0,
                                   c.flag1 == 1 ? MagickTrue : MagickFalse, MagickFalse) == MagickTrue;
      },
      call);
}

// Shadows, mid tones and highlights each take the three balance sliders when
// their check box is on.
void AdjustColorBalance(EffectCall& call) {
  const int32_t b[3] = {Trunc32(call.f1 - 50.0f), Trunc32(call.f2 - 50.0f), Trunc32(call.f3 - 50.0f)};
  auto range = [&](uint8_t on, int c) { return on == 1 ? b[c] : 0; };
  SrcRoutine([&](uint8_t* src) {
    return imaging::adjust_color_balance(src, call.W, call.H, 4, call.W * 4, range(call.flag1, 0),
                                         range(call.flag1, 1), range(call.flag1, 2), range(call.flag2, 0),
                                         range(call.flag2, 1), range(call.flag2, 2), range(call.flag3, 0),
                                         range(call.flag3, 1), range(call.flag3, 2), Trunc32(call.f4 - 50.0f),
                                         0) != 0;
  });
}

void Duotone(EffectCall& call) {
  uint8_t r = 0, g = 0, b = 0;
  HSLToRGB(double(call.f1) * 3.6, 0.5, 0.5, r, g, b);
  const uint32_t colour = uint32_t(r) + uint32_t(g) * 256u + uint32_t(b) * 65536u;
  SrcRoutine([&](uint8_t* src) {
    return imaging::duotone(src, call.W, call.H, 4, call.W * 4, colour, 0) != 0;
  });
}

// SrcBuffer32 as the host left it (no refresh) to a grey plane, spread over
// three channels in DstBuffer24 and loaded.
void Grayscale(EffectCall& call) {
  const int32_t W = call.W, H = call.H;
  uint8_t* plane = Scratch(call, int64_t(W) * H);
  PreferLargePages(plane, int64_t(W) * H);
  TVN_IPLAllocDstBuffer24();
  uint8_t* dst = Dst24();
  if (plane && dst && imaging::image_to_grayscale_8bit(Src32(), W, H, 4, W * 4, plane, W, 0)) {
    const uint8_t* planes[3] = {plane, plane, plane};
    if (imaging::combine_image_channels(planes, W, H, 3, W, dst, W * 3)) LoadRGB(dst);
  }
  TVN_IPLFreeDstBuffer24();
}

void Vibrance(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  Premultiply(src);
  if (!imaging::vibrance(src, call.W, call.H, 4, call.W * 4, double(call.f1) * 0.2 - 10.0, 0)) return;
  Unpremultiply(src);
  LoadRGBA(src);
}

// Slider 50 keeps the colours; above it the factor climbs to 10, below it
// falls to -10 (complementary colours).
void HyperSaturation(EffectCall& call) {
  const double f = call.f1;
  const double s = f > 50.0 ? (f - 50.0) * 0.18 + 1.0 : f * 0.22 - 10.0;
  SrcRoutine([&](uint8_t* src) { return imaging::modify_saturation(src, call.W, call.H, 4, call.W * 4, s) != 0; });
}

void Negative(EffectCall& call) {
  Src24Routine([&](uint8_t* src) { return imaging::invert_image(src, call.W, call.H, 3, call.W * 3, 0) != 0; });
}

void Posterize(EffectCall& call) {
  Src24Routine([&](uint8_t* src) { return imaging::posterize_rgb(src, call.W, call.H, call.W * 3, 0) != 0; });
}

void Solarize(EffectCall& call) {
  Src24Routine([&](uint8_t* src) { return imaging::solarize_image(src, call.W, call.H, 3, call.W * 3, 0) != 0; });
}

void Threshold(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return imaging::threshold_filter(src, call.W, call.H, 4, call.W * 4, Trunc32(double(call.f1) * 2.55),
                                     Trunc32(double(call.f2) * 2.55), kAllChannels) != 0;
  });
}

void Tint(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return imaging::adjust_tint(src, call.W, call.H, 4, call.W * 4, Trunc32(double(call.f1) * 3.6 - 180.0), 0) != 0;
  });
}

void WatercolorTint(EffectCall& call) {
  const int options = (call.flag1 == 1 ? 1 : 0) + (call.flag2 == 1 ? 2 : 0);
  if (!Begin24()) return Finish24(false);
  Finish24(imaging::watercolor_tint_rgb(Src24(), call.W, call.H, call.W * 3, Dst24(), call.W * 3,
                                        double(call.f1) * 0.01, options) != 0);
}

constexpr CatalogueRow kRows[] = {
    {"Colorize", Colorize},
    {"Reduce Colors", ReduceColors},
    {"Adjust Color Balance", AdjustColorBalance},
    {"Duotone", Duotone},
    {"Grayscale", Grayscale},
    {"Vibrance", Vibrance},
    {"Hyper Saturation", HyperSaturation},
    {"Negative", Negative},
    {"Posterize", Posterize},
    {"Solarize", Solarize},
    {"Threshold", Threshold},
    {"Tint", Tint},
    {"Watercolor Tint", WatercolorTint},
};

}  // namespace

const CatalogueFamily kColourRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
