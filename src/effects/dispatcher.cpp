// The named-effect dispatcher: one entry that runs any effect of the
// catalogue by its name with a fixed set of generic arguments.
//
// The catalogue is the list of names below, in the order the host's menus
// know them; what each name does lives in the family files, and the lookup
// goes through FindBranch, so a name whose family is not there yet stays
// listed and runs nothing.
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/guard.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "imaging/state.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr const char* kCatalogue[] = {
    "Copy to Buffer",
    "Swap with Buffer",
    "Load from Buffer",
    "Merge from Buffer",
    "Charcoal",
    "Charcoal 2",
    "Color Pencil",
    "Color Pencil 2",
    "Crayon",
    "Pointillism",
    "Oil Paint",
    "Stipple",
    "Watercolor and Ink",
    "Auto Levels",
    "Auto White Balance",
    "Blur",
    "Blur More",
    "Gaussian Blur",
    "Box Blur",
    "Motion Blur",
    "Motion Blur 2",
    "Radial Blur",
    "Radial Blur 2",
    "Zoom Blur",
    "Zoom Blur 2",
    "Anti Alias",
    "Smart Blur",
    "Surface Blur",
    "Noise Reduction 2",
    "Adaptive Blur",
    "Detail Blur",
    "Value Blur",
    "Haze Blur",
    "Brightness and Contrast",
    "Levels",
    "Normalize",
    "Tone Mapping",
    "Sigmoidal Contrast",
    "Contrast Mask",
    "Hyper Contrast",
    "Color Contrast",
    "Darkness",
    "Photo Pop",
    "Photo Detailer",
    "Gamma",
    "Histogram Equalize",
    "Histogram Stretch",
    "Histogram Equalize PHASED OUT",
    "Histogram Stretch PHASED OUT",
    "Brightness Histogram Stretch HSL",
    "Colorize",
    "Reduce Colors",
    "Adjust Color Balance",
    "Adjust HSL",
    "Adjust HSV",
    "Adjust Lab",
    "Channel",
    "Fader",
    "Adjust RGBA",
    "Duotone",
    "Grayscale",
    "Vibrance",
    "Hyper Saturation",
    "Negative",
    "Posterize",
    "Solarize",
    "Basic Threshold",
    "Alpha Edge Color",
    "Threshold",
    "Line Art Cleaner",
    "Clamp",
    "Tint",
    "Watercolor Tint",
    "Elliptical",
    "Lens",
    "Marble OLD",
    "Marble",
    "Distort by Scratch Layer",
    "Offset",
    "Perspective",
    "Warp",
    "Warp Edge",
    "Warp 3 Point",
    "Stretch",
    "Stretch Edge",
    "Vertical Pivot",
    "Horizontal Pivot",
    "Skew",
    "Pinch",
    "Ripple",
    "Spin",
    "Spin Wave",
    "Wave",
    "Wow",
    "Zig Zag",
    "Twirl",
    "Sine Distortion",
    "Kaleidoscope",
    "Mask Generate HSL",
    "Mask Detail",
    "Mask High Low",
    "Patternizer",
    "Scratch",
    "Waves",
    "Divider",
    "Carpet",
    "Glass",
    "Voxel",
    "Zoom",
    "Reduce",
    "Rotate",
    "Rotate v2",
    "Horizontal Flip",
    "Vertical Flip",
    "Tilt",
    "Seamless",
    "Noise Reduction",
    "Noise Reduction RGB",
    "Denoise",
    "Despeckle",
    "Dust and Scratches",
    "Add Gaussian Noise",
    "Add Negative Exponential Noise",
    "Add Rayleigh Noise",
    "Add Uniform Noise",
    "Radiant",
    "Radiant 2",
    "Halftone",
    "Mosaic",
    "Color Noise",
    "Hugo Noise",
    "Perlin Noise",
    "Sharpen",
    "Sharpen More",
    "Unsharp Mask",
    "Adaptive Unsharp Mask",
    "Adaptive Sharpen",
    "Enhance Detail",
    "Bevel",
    "Bas Relief",
    "Crackle",
    "Drop Shadow",
    "Emboss",
    "Fingerprint",
    "Frosted Glass",
    "Gausy",
    "Glow",
    "Glow Inner",
    "Glow Outer",
    "Feather",
    "HDRI",
    "Scribble",
    "Vignette",
    "Borderize",
    "Reflection",
    "Mirror",
    "Gallery Wrap Mirror Auto",
    "Auto Tile",
    "Auto Mirror",
    "Edge2",
    "Edge3",
    "Arithmetic Mean",
    "Geometric Mean",
    "Harmonic Mean",
    "Maximum2",
    "Minimum2",
    "Midpoint",
    "Median",
    "Deinterlace",
    "High Pass",
    "Edge",
    "Bump",
    "Emboss2",
    "Emboss3",
    "Emboss4",
    "Outliner 1",
    "Outliner 2",
    "Maximum",
    "Minimum",
    "Lines",
    "Points",
    "Circles",
    "Rectangles",
    "Splines",
    "Worms",
    "Fibers",
    "Trees",
    "Generate Noise",
    "Blobs",
    "Plasma",
    "Sine Plasma",
    "Fractal Plasma",
    "Generate Perlin Noise",
    "Pattern",
    "Pattern Explorer",
    "Clip Fill",
    "Backgrounds Material",
    "Backgrounds Nature",
    "Backgrounds Surface",
    "Backgrounds Other",
    "Backgrounds Utility",
    "Texturize Emboss Material",
    "Texturize Emboss Nature",
    "Texturize Emboss Surface",
    "Texturize Emboss Other",
    "Texturize Emboss Utility",
    "Texturize Bump Material",
    "Texturize Bump Nature",
    "Texturize Bump Surface",
    "Texturize Bump Other",
    "Texturize Bump Utility",
    "Displacement Bump Material",
    "Displacement Bump Nature",
    "Displacement Bump Surface",
    "Displacement Bump Other",
    "Displacement Bump Utility",
    "Lua Filter",
    "Adobe Compatible Plug-ins",
};

constexpr int32_t kCatalogueSize = int32_t(sizeof(kCatalogue) / sizeof(kCatalogue[0]));
static_assert(kCatalogueSize == 218);

// Test hook: one name answered by a given branch instead of its family's.
const char* g_overrideName = nullptr;
EffectBranch g_overrideBranch = nullptr;

EffectBranch BranchOf(const char* name) {
  if (g_overrideName && g_overrideBranch && std::strcmp(name, g_overrideName) == 0) return g_overrideBranch;
  return FindBranch(name);
}

// The branch of the catalogue name equal to `name` (names are unique, so the
// first equal one is the only one), or null.
EffectBranch Lookup(const char* name) {
  if (!name) return nullptr;
  for (const char* entry : kCatalogue)
    if (std::strcmp(name, entry) == 0) return BranchOf(entry);
  return nullptr;
}

bool InCatalogue(int32_t i) { return i >= 0 && i < kCatalogueSize; }

// The slider values read as tenths; the product is taken in double and held
// as a single, as the branches' formulas expect.
float Tenths(int32_t p) { return float(double(p) * 0.1); }

void ReleaseCallBlocks(EffectCall& call) {
  for (uint8_t*& block : call.scratch) {
    if (!block) continue;
    FreeBlock(block);
    block = nullptr;
  }
}

}  // namespace

void fault::OverrideBranch(const char* name, EffectBranch branch) {
  g_overrideName = branch ? name : nullptr;
  g_overrideBranch = name ? branch : nullptr;
}

}  // namespace tvn::effects

using namespace tvn;
using namespace tvn::effects;

extern "C" {

TVN_API int32_t TVN_IPLImageProcess(int32_t reserved, const char* effectName, int32_t seed, int32_t p1,
                                    int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6, int32_t p7,
                                    int32_t p8, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4,
                                    int32_t flag5, int32_t p9, int32_t red, int32_t green, int32_t blue,
                                    const char* text) {
  return Guard("IPLImageProc", int32_t(1), [&]() -> int32_t {
    EffectCall call{};
    call.f1 = Tenths(p1);
    call.f2 = Tenths(p2);
    call.f3 = Tenths(p3);
    call.f4 = Tenths(p4);
    call.f5 = Tenths(p5);
    call.f6 = Tenths(p6);
    if (seed == 0) seed = std::rand() % 32767;

    // Every branch reads and writes whole pages through these two; a block
    // left at an older page size counts as missing.
    if (!Src32() || !Dst32()) return 0;

    call.name = effectName;
    call.seed = seed;
    call.p1 = p1;
    call.p2 = p2;
    call.p3 = p3;
    call.p4 = p4;
    call.p5 = p5;
    call.p6 = p6;
    call.p7 = p7;
    call.p8 = p8;
    call.p9 = p9;
    call.flag1 = uint8_t(flag1);
    call.flag2 = uint8_t(flag2);
    call.flag3 = uint8_t(flag3);
    call.flag4 = uint8_t(flag4);
    call.flag5 = uint8_t(flag5);
    call.red = red;
    call.green = green;
    call.blue = blue;
    call.rgb = uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u;
    call.text = text;
    call.W = PageWidth;
    call.H = PageHeight;

    // A failing branch keeps whatever it already loaded into the layer; the
    // call still cleans up and reports success to the host.
    try {
      if (EffectBranch branch = Lookup(effectName)) branch(call);
    } catch (...) {
      SetLastErrorExcpt("IPLImageProc");
    }

    ReleaseCallBlocks(call);
    TVN_IPLFreeSrcBuffer24();
    TVN_IPLFreeDstBuffer24();
    TVN_InvalidateDirtyUndoCanvas();
    return 1;
  });
}

TVN_API int32_t TVN_IPLGetEffectCount(void) { return kCatalogueSize; }

TVN_API const char* TVN_IPLGetEffectName(int32_t i) { return InCatalogue(i) ? kCatalogue[i] : nullptr; }

TVN_API int32_t TVN_IPLIsEffectAvailable(int32_t i) {
  return Guard("IPLIsEffectAvailable", int32_t(0),
               [&]() -> int32_t { return InCatalogue(i) && FindBranch(kCatalogue[i]) ? 1 : 0; });
}

}  // extern "C"
