// Catalogue rows: noise, relief, glow, borders, mirrors and edges.
//
// Most rows here are thin compositions around the engine's own effects: read
// the layer into SrcBuffer32, run one or more effects into DstBuffer32, then
// either load the result or lay it over the layer with a blend mode. The
// smoothing rows premultiply first so that colour held under transparent
// pixels does not leak into their visible neighbours.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "effects/catalogue.h"
#include "platform/imaging/gaussian_blur.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

// Layer blend-mode numbers the rows merge with.
constexpr int32_t kModeNormal = 0;
constexpr int32_t kModeOverlay = 11;
constexpr int32_t kModeDodge = 14;
constexpr int32_t kModeBurn = 15;
constexpr int32_t kModeSubtract = 19;
constexpr int32_t kModeTexturize = 27;

// Refresh, run one engine effect with the call's own values, load its result.
void RunAndLoad(const char* effect, const EffectCall& call) {
  RefreshSrc();
  RunAll(effect, call);
  LoadRGBA(Dst32());
}

// The noise reductions blend neighbours together, so they work on
// premultiplied colour and the result is unpremultiplied before the load.
void PremultipliedRunAndLoad(const char* effect, const EffectCall& call) {
  RefreshSrc();
  Premultiply(Src32());
  RunAll(effect, call);
  Unpremultiply(Dst32());
  LoadRGBA(Dst32());
}

void NoiseReduction(EffectCall& call) { PremultipliedRunAndLoad("Noise Reduction", call); }
void NoiseReductionRGB(EffectCall& call) { PremultipliedRunAndLoad("Noise Reduction RGB", call); }

void BasRelief(EffectCall& call) { RunAndLoad("Bas Relief", call); }

// A soft overlay of the layer's own blurred copy: highlights bloom into
// their surroundings.
void Radiant(EffectCall& call) {
  const double sigma = call.f1 * 0.4 + 0.6;
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  Premultiply(src);
  const int32_t W = call.W, H = call.H;
  // A blur that fails leaves Dst holding whatever an earlier effect put
  // there; merging that would paint an unrelated picture over the layer.
  RequireSuccess(imaging::gaussian_blur(src, W, H, 4, W * 4, dst, W * 4, sigma, imaging::kBlurAllChannels));
  Unpremultiply(dst);
  MergeWithMode(dst, kModeOverlay, int32_t(call.f2 * 2.5));
}

// The smeared negative subtracted from (or burnt into) the layer.
void Glow(EffectCall& call) {
  RefreshSrc();
  Run("Invert", 0);
  Run("Value Blur", 1, 1000 - call.p1, 1000);
  MergeWithMode(Dst32(), call.flag1 != 0 ? kModeBurn : kModeSubtract);
}

void Vignette(EffectCall& call) { RunAndLoad("Vignette", call); }
void Borderize(EffectCall& call) { RunAndLoad("Borderize", call); }
void Reflection(EffectCall& call) { RunAndLoad("Reflection", call); }
void Mirror(EffectCall& call) { RunAndLoad("Mirror", call); }
void GalleryWrapMirrorAuto(EffectCall& call) { RunAndLoad("Gallery Wrap Mirror Auto", call); }
void AutoTile(EffectCall& call) { RunAndLoad("Auto Tile", call); }
void AutoMirror(EffectCall& call) { RunAndLoad("Auto Mirror", call); }

// Grey layer first; then its smeared negative dodged over it, so that only
// the places where the negative was shifted by the smear stay dark.
void Edge3(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0, 0, 0, 0, 0, 0, 0, call.p7);
  LoadRGBA(Dst32());
  RefreshSrc();
  Run("Invert", 0, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Value Blur", 1, 1000 - call.p1, 1000 - call.p2);
  MergeWithMode(Dst32(), kModeDodge);
}

// The blurred negative laid half-way over the layer: flat areas go to mid
// grey, detail stays.
void HighPass(EffectCall& call) {
  RefreshSrc();
  Run("Invert", 0);
  TVN_IPLSetSrcBuffer32(Dst32());
  Run("Box Blur", 0, call.p1);
  MergeWithMode(Dst32(), kModeNormal, 128);
}

void Outliner1(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Invert", 1, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Value Blur", 1, 1000, 1000 - call.p1);
  MergeWithMode(Dst32(), kModeTexturize);
}

constexpr CatalogueRow kRows[] = {
    {"Noise Reduction", NoiseReduction},
    {"Noise Reduction RGB", NoiseReductionRGB},
    {"Bas Relief", BasRelief},
    {"Radiant", Radiant},
    {"Glow", Glow},
    {"Vignette", Vignette},
    {"Borderize", Borderize},
    {"Reflection", Reflection},
    {"Mirror", Mirror},
    {"Gallery Wrap Mirror Auto", GalleryWrapMirrorAuto},
    {"Auto Tile", AutoTile},
    {"Auto Mirror", AutoMirror},
    {"Edge3", Edge3},
    {"High Pass", HighPass},
    {"Outliner 1", Outliner1},
};

}  // namespace

const CatalogueFamily kFilterAndStylizeRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
