// Catalogue rows: buffer commands and artistic composites.
//
// The buffer commands keep whole-page RGBA32 images in the four work
// buffers, across effects: the host copies the layer away, runs something,
// and brings the copy back (loaded, swapped or merged with a blend mode).
#include <wand/MagickWand.h>

#include <algorithm>

#include <cstring>

#include "core/state.h"
#include "effects/catalogue.h"
#include "imaging/state.h"
#include "platform/imaging/artistic.h"
#include "platform/imaging/noise_generators.h"
#include "platform/imaging/tone.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int32_t kModeDodge = 14;
constexpr int32_t kModeTexturize2 = 28;
// Colour channels only, for the noise of Pointillism.
constexpr int kColourChannels = 7;

// The work buffer the call's selector names, sized for the page, or null for
// a slot outside 0..3 (or when it cannot be had).
uint8_t* WorkBuffer(const EffectCall& call) {
  if (call.p7 < 0 || call.p7 >= kWrkBufferSlots) return nullptr;
  TVN_IPLAllocWrkBuffer(call.p7);
  const SizedBuffer& b = WrkBuffer[call.p7];
  return HoldsPage(b, 4) ? b.data : nullptr;
}

void FillFromLayer(uint8_t* image) { TVN_GetRGBA32(image, PageWidth * 4); }

void CopyToBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) FillFromLayer(work);
}

void SwapWithBuffer(EffectCall& call) {
  uint8_t* work = WorkBuffer(call);
  uint8_t* dst = Dst32();
  if (!work || !dst) return;
  std::memcpy(dst, work, size_t(PagePixels() * 4));
  FillFromLayer(work);
  LoadRGBA(dst);
}

void LoadFromBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) LoadRGBA(work);
}

// The buffer's alpha is left multiplied by the mask and texture, as the
// merge made it.
void MergeFromBuffer(EffectCall& call) {
  if (uint8_t* work = WorkBuffer(call)) MergeWithMode(work, call.p8, Q(call.f1));
}

// A grey version of the layer, then its smeared negative dodged over it:
// dark lines stay, flat areas burn out to white.
void Charcoal(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0);
  LoadRGBA(Dst32());
  RefreshSrc();
  Run("Invert", 0);
  Run("Value Blur", 1, call.p1, call.p2);
  MergeWithMode(Dst32(), kModeDodge);
}

void Charcoal2(EffectCall& call) {
  MagickPass(
      [](void* wand, const EffectCall& c) {
        // Sliders far outside 0..1000 would ask ImageMagick for kernels of
        // millions of pixels: radius and sigma are held to 0..100.
        return MagickCharcoalImage(static_cast<MagickWand*>(wand), std::clamp(double(c.f1) * 0.04, 0.0, 100.0),
                                   std::clamp(double(c.f2) * 0.04, 0.0, 100.0)) == MagickTrue;
      },
      call);
}

// Relief, then hyper contrast, then the saturation of slider 2: a pencil
// drawing that keeps the picture's colours.
void ColorPencil(EffectCall& call) {
  RefreshSrc();
  Run("Bas Relief", 0, 300, 0, 0, 0, 0, 0, call.p7);
  LoadRGBA(Dst32());
  RefreshSrc();
  Run("Hyper Contrast", 0, call.p1);
  LoadRGBA(Dst32());
  SrcRoutine([&](uint8_t* src) {
    return imaging::modify_saturation(src, call.W, call.H, 4, call.W * 4, Sat(call.f2)) != 0;
  });
}

// An embossed copy loaded over the layer, then the grey negative dodged over
// that.
void ColorPencil2(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0);
  Run("Invert", 1);
  const IslValue values[] = {{3, double(Trunc32(double(call.f1) * 2.55 + 1.0))}, {4, 180.0}, {5, 90.0}, {7, 0.0}};
  IslPass(23, values, 4);
  MergeWithMode(Dst32(), kModeDodge);
}

// Color Pencil softened by a value blur of slider 3.
void Crayon(EffectCall& call) {
  ColorPencil(call);
  Run("Value Blur", 0, call.p3, call.p3);
  LoadRGBA(Dst32());
}

// Crayon with coloured grain: Gaussian noise of slider 4 on the colours,
// one draw for all three when flag 1 is set.
void Pointillism(EffectCall& call) {
  Crayon(call);
  SrcRoutine([&](uint8_t* src) {
    return imaging::add_gaussian_noise(src, call.W, call.H, 4, call.W * 4, double(Trunc32(call.f4 * 200.0f)), 0.0,
                                       call.flag1, kColourChannels, uint32_t(call.seed)) != 0;
  });
}

void OilPaint(EffectCall& call) {
  const int options = (call.flag1 == 1 ? 1 : 0) + (call.flag2 == 1 ? 2 : 0);
  if (!Begin24()) return Finish24(false);
  Finish24(imaging::oil_paint_rgb(Src24(), call.W, call.H, call.W * 3, Dst24(), call.W * 3,
                                  Trunc32(double(call.f1) * 0.1 + 2.0), Trunc32(double(call.f2) * 2.55),
                                  options) != 0);
}

void Stipple(EffectCall& call) {
  if (!Begin24()) return Finish24(false);
  Finish24(imaging::stipple(Src24(), call.W, call.H, call.W * 3, Dst24(), call.W * 3, Trunc32(call.f1), call.p7,
                            call.p8, uint32_t(call.seed)) != 0);
}

// The photo-pop chain, its grey negative scribbled over in 24 bits, smeared
// and laid over the layer as a texture. The scribble is converted back only
// when it ran: Dst24 holds no picture otherwise.
void WatercolorAndInk(EffectCall& call) {
  const int32_t W = call.W, H = call.H;
  RefreshSrc();
  PhotoPopChain(call.p1, call.f2, call.flag1);
  Run("Grayscale", 0);
  Run("Invert", 1);
  uint8_t* dst = Dst32();
  if (Begin24() && dst) {
    TVN_RGBAToRGB(Src24(), W, H, dst);
    if (imaging::scribble(Src24(), W, H, Dst24(), 0, call.flag2, 100, uint32_t(call.seed)))
      TVN_RGBToRGBA(dst, W, H, Dst24());
  }
  TVN_IPLFreeSrcBuffer24();
  TVN_IPLFreeDstBuffer24();
  Run("Value Blur", 1, 1000, From1000(call.p3));
  MergeWithMode(Dst32(), kModeTexturize2);
}

constexpr CatalogueRow kRows[] = {
    {"Copy to Buffer", CopyToBuffer},
    {"Swap with Buffer", SwapWithBuffer},
    {"Load from Buffer", LoadFromBuffer},
    {"Merge from Buffer", MergeFromBuffer},
    {"Charcoal", Charcoal},
    {"Charcoal 2", Charcoal2},
    {"Color Pencil", ColorPencil},
    {"Color Pencil 2", ColorPencil2},
    {"Crayon", Crayon},
    {"Pointillism", Pointillism},
    {"Oil Paint", OilPaint},
    {"Stipple", Stipple},
    {"Watercolor and Ink", WatercolorAndInk},
};

}  // namespace

const CatalogueFamily kBufferAndArtisticRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
