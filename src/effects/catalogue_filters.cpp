// Catalogue rows: noise removal and added noise, sharpening, stylize
// (relief, glow, halftone, crackle), borders and mirrors, window filters and
// edges.
//
// Each row is a short composition: read the layer (into SrcBuffer32, or the
// 24-bit buffers, or a grey plane), run an engine effect or a filter
// routine, then either load the result or lay it over the layer with a
// blend mode. Rows that mix neighbouring pixels premultiply first so that
// colour held under transparent pixels does not leak into their visible
// neighbours. A routine that fails leaves the layer as it was: its output
// buffer would hold whatever an earlier effect left there.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brush/brush_state.h"
#include "core/guard.h"
#include "core/large_pages.h"
#include "core/state.h"
#include "effects/catalogue.h"
#include "layers/compositor.h"
#include "platform/imaging/artistic.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/neighbourhood.h"
#include "platform/imaging/noise_generators.h"
#include "platform/imaging/relief_glow.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/stylize.h"
#include "platform/imaging/transform_engine.h"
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
  if (!src || !dst || !imaging::blur_sigma_usable(sigma)) return;
  Premultiply(src);
  const int32_t W = call.W, H = call.H;
  // A blur that fails leaves Dst holding whatever an earlier effect put
  // there; merging that would paint an unrelated picture over the layer.
  RequireSuccess(imaging::gaussian_blur(src, W, H, 4, W * 4, dst, W * 4, sigma, imaging::kBlurAllChannels));
  Unpremultiply(dst);
  MergeWithMode(dst, kModeOverlay, Trunc32(call.f2 * 2.5));
}

// The smeared negative subtracted from (or burnt into) the layer.
void Glow(EffectCall& call) {
  RefreshSrc();
  Run("Invert", 0);
  Run("Value Blur", 1, From1000(call.p1), 1000);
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
  Run("Value Blur", 1, From1000(call.p1), From1000(call.p2));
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

// The grey negative of the layer, smeared by Value Blur with `smear`,
// texturized over the layer.
void OutlineOver(const EffectCall& call, int32_t smear) {
  RefreshSrc();
  Run("Grayscale", 0, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Invert", 1, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Value Blur", 1, 1000, From1000(smear));
  MergeWithMode(Dst32(), kModeTexturize);
}

void Outliner1(EffectCall& call) { OutlineOver(call, call.p1); }

// The photo-pop chain first, then the outline of the popped layer.
void Outliner2(EffectCall& call) {
  RefreshSrc();
  TVN_IPLPhotoPop(call.p1, call.f2, call.flag1);
  OutlineOver(call, call.p3);
}


// ---- scatter, shadow and pen ---------------------------------------------------

// Every pixel taken from a random spot nearby, as through frosted glass. The
// host refreshed Src; nothing is premultiplied.
void FrostedGlass(EffectCall& call) {
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  imaging::clear_all_transforms();
  if (!imaging::add_random_transform(call.W, call.H, double(Trunc32(call.f1 * 0.5f)))) return;
  if (!imaging::transform_process(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, 0, call.rgb, 0)) return;
  LoadRGBA(dst);
}

// A black copy of the layer, offset and blurred, laid under the layer's own
// pixels.
void DropShadow(EffectCall& call) {
  const int32_t W = call.W, H = call.H;
  const double dx = std::trunc(double(W) * call.f1 * 0.01 * 2 - W);
  const double dy = std::trunc(double(H) * call.f2 * 0.01 * 2 - H);
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  LayerRecord* layer = CurrentWithPixels();
  if (!src || !dst || !layer || layer->width != W || layer->height != H) return;
  imaging::clear_all_transforms_legacy();
  if (!imaging::add_offset_transform(W, H, dx, dy, 0)) return;
  if (!imaging::transform_process_legacy(src, W, H, W * 4, dst, W * 4, 4, 2, call.rgb)) return;
  Unpremultiply(dst);
  TVN_SetColorRGBABuf(dst, W, H, 0, 0, 0);
  Premultiply(dst);
  // The blur lands in Src and becomes the shadow; a blur that cannot run
  // would leave the unshadowed layer there, so it fails the effect instead.
  // A slider that asks for no blur keeps the sharp shadow.
  const double sigma = call.f3 * 0.4 + 0.6;
  if (imaging::blur_sigma_usable(sigma)) {
    RequireSuccess(imaging::gaussian_blur(dst, W, H, 4, W * 4, src, W * 4, sigma, imaging::kBlurAllChannels));
    Unpremultiply(src);
    TVN_IPLSetDstBuffer32(src);
  } else {
    Unpremultiply(dst);
  }
  TVN_AdjustRGBA32ByMaskAndTexture(dst, W, H);
  RefreshSrc();
  MergeRGBA32ToLayer(dst, layer->pixels, kModeNormal, 0, Q(call.f4), layer->lockAlpha);
  MergeRGBA32ToLayer(src, layer->pixels, kModeNormal, 0, 255, layer->lockAlpha);
}

// Pen hatching over the dark areas, in 24 bits.
void Scribble(EffectCall& call) {
  const bool ok = Begin24() && imaging::scribble(Src24(), call.W, call.H, Dst24(), call.p7, call.flag1,
                                                 Trunc32(call.f1), uint32_t(call.seed));
  Finish24(ok);
}


// ---- noise removal -----------------------------------------------------------

bool Enhance(void* wand, const EffectCall&) { return MagickEnhanceImage(static_cast<MagickWand*>(wand)) == MagickTrue; }
void Denoise(EffectCall& call) { MagickPass(Enhance, call); }

void Despeckle(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (src && imaging::despeckle(src, call.W, call.H, 4, call.W * 4, imaging::kBlurColour)) LoadRGBA(src);
}

void DustAndScratches(EffectCall& call) {
  const int32_t radius = std::max(2, Trunc32(call.f1));
  const int32_t threshold = int32_t(255 - double(call.f2) * 2.559);
  const bool ok = Begin24() && imaging::dust_and_scratches(Src24(), call.W, call.H, Dst24(), 3, call.W * 3,
                                                           call.W * 3, radius, threshold, call.f3 * 0.01, 7);
  Finish24(ok);
}

// ---- added noise -------------------------------------------------------------

// The layer with noise added, merged back with the row's mode and opacity.
// The amount is the noise's variance in levels squared.
template <class AddNoise>
void AddNoiseAndMerge(const EffectCall& call, AddNoise&& add) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  add(src, double(Trunc32(call.f1 * 200)));
  MergeWithMode(src, call.p7, Q(call.f2));
}

void AddGaussianNoise(EffectCall& call) {
  AddNoiseAndMerge(call, [&](uint8_t* src, double amount) {
    imaging::add_gaussian_noise(src, call.W, call.H, 4, call.W * 4, amount, 0.0, call.flag1, 7, uint32_t(call.seed));
  });
}
void AddNegativeExponentialNoise(EffectCall& call) {
  AddNoiseAndMerge(call, [&](uint8_t* src, double amount) {
    imaging::add_negative_exponential_noise(src, call.W, call.H, 4, call.W * 4, amount, call.flag1, 7,
                                            uint32_t(call.seed));
  });
}
void AddRayleighNoise(EffectCall& call) {
  AddNoiseAndMerge(call, [&](uint8_t* src, double amount) {
    imaging::add_rayleigh_noise(src, call.W, call.H, 4, call.W * 4, amount, call.flag1, 7, uint32_t(call.seed));
  });
}
void AddUniformNoise(EffectCall& call) {
  AddNoiseAndMerge(call, [&](uint8_t* src, double amount) {
    imaging::add_uniform_noise(src, call.W, call.H, 4, call.W * 4, amount, 0.0, call.flag1, 7, uint32_t(call.seed));
  });
}

// The negative of the layer's contrast mask, texturized over the layer.
void Radiant2(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  imaging::contrast_mask(src, call.W, call.H, 4, call.W * 4, 0, 4.777777777777778, 0);
  Run("Invert", 0);
  MergeWithMode(Dst32(), kModeTexturize, Q(call.f1));
}

void ColorNoise(EffectCall& call) {
  TVN_IPLAllocSrcBuffer24();
  uint8_t* src = Src24();
  if (src && imaging::generate_colored_noise(src, call.W, call.H, call.W * 3, call.rgb, Trunc32(call.f1), call.p7,
                                             uint32_t(call.seed)))
    LoadRGB(src);
  TVN_IPLFreeSrcBuffer24();
}

// A grey plane from `fill` loaded as a three-channel picture.
template <class Fill>
void LoadGreyPlane(EffectCall& call, Fill&& fill) {
  uint8_t* plane = Scratch(call, int64_t(call.W) * call.H);
  TVN_IPLAllocDstBuffer24();
  uint8_t* dst = Dst24();
  if (plane && dst && fill(plane)) {
    const uint8_t* planes[3] = {plane, plane, plane};
    if (imaging::combine_channels(planes, call.W, call.H, 3, call.W, dst, call.W * 3)) LoadRGB(dst);
  }
  TVN_IPLFreeDstBuffer24();
}

void HugoNoise(EffectCall& call) {
  LoadGreyPlane(call, [&](uint8_t* plane) {
    return imaging::generate_hugo_noise(plane, call.W, call.H, call.W, Trunc32(call.f1 * 0.04 + 2),
                                        10 - call.f2 * 0.1, 1 - call.f3 * 0.01, uint32_t(call.seed));
  });
}
void PerlinNoise(EffectCall& call) {
  LoadGreyPlane(call, [&](uint8_t* plane) {
    return imaging::generate_perlin_noise(plane, call.W, call.H, call.W, 1 - call.f1 * 0.01, uint32_t(call.seed));
  });
}


// ---- stylize ------------------------------------------------------------------------

void Halftone(EffectCall& call) {
  const int32_t dot = std::max(1, Trunc32(call.f1 * 0.5));
  TVN_IPLAllocSrcBuffer24();
  uint8_t* src = Src24();
  if (src && imaging::halftone(src, call.W, call.H, 3, call.W * 3, dot, call.flag1)) LoadRGB(src);
  TVN_IPLFreeSrcBuffer24();
}

void Mosaic(EffectCall& call) {
  const int32_t block = std::max(1, Trunc32(call.f1 * 0.5));
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  Premultiply(src);
  if (imaging::mosaic(src, call.W, call.H, 4, call.W * 4, block)) {
    Unpremultiply(src);
    LoadRGBA(src);
  }
}

void Crackle(EffectCall& call) {
  const bool ok = Begin24() && imaging::crackle_rgb(Src24(), call.W, call.H, call.W * 3, Dst24(), call.W * 3, call.p7,
                                                    Trunc32(call.f1), call.flag1, uint32_t(call.seed));
  Finish24(ok);
}

void Fingerprint(EffectCall& call) {
  LoadGreyPlane(call, [&](uint8_t* ridges) {
    uint8_t* grey = Scratch(call, int64_t(call.W) * call.H);
    uint8_t* src = Src32();
    return grey && src && imaging::grayscale_8bit(src, call.W, call.H, 4, call.W * 4, grey, call.W, 0) &&
           imaging::fingerprint(grey, call.W, call.H, call.W, ridges, call.W, double(Trunc32(call.f1)),
                                Trunc32(call.f2 * 0.1), call.flag1);
  });
}

void Gausy(EffectCall& call) {
  const double a = std::max(0.01, call.f1 * 0.01), b = call.f2 * 0.01, c = call.f3 * 0.01;
  const bool ok =
      Begin24() && imaging::gauzy_rgb(Src24(), call.W, call.H, call.W * 3, Dst24(), call.W * 3, a, b, c, call.p7);
  Finish24(ok);
}

// ---- sharpening ----------------------------------------------------------------

void Sharpen(EffectCall& call) {
  const bool ok = Begin24() && imaging::sharpen_image(Src24(), call.W, call.H, 3, call.W * 3, Dst24(), call.W * 3,
                                                      Trunc32(call.f1), 7);
  Finish24(ok);
}

void SharpenMore(EffectCall& call) {
  const bool ok = Begin24() && imaging::sharpen_more(Src24(), call.W, call.H, Dst24(), 3, call.W * 3, call.W * 3,
                                                     Trunc32(call.f1 * 0.1), call.f2 * 0.01, 7);
  Finish24(ok);
}

// Repeated passes, each sharpening the previous result. The result is
// loaded only when every pass succeeded: a failed pass leaves Dst24 with
// whatever the buffer held before. The slider's range gives at most ten
// passes; a larger value from a host is held there rather than running on
// for minutes.
constexpr int32_t kMostUnsharpPasses = 10;
void UnsharpMask(EffectCall& call) {
  const int32_t count = std::clamp(Trunc32(call.f4 * 0.1), 1, kMostUnsharpPasses);
  bool ok = Begin24();
  const int64_t bytes = int64_t(call.W) * call.H * 3;
  for (int32_t i = 0; ok && i < count; ++i) {
    ok = imaging::unsharp_mask(Src24(), call.W, call.H, 3, call.W * 3, Dst24(), call.W * 3, Q(call.f1),
                               call.f2 * 0.01, call.f3 * 0.04 + 0.2, 7) != 0;
    if (ok) std::memcpy(Src24(), Dst24(), size_t(bytes));
  }
  Finish24(ok);
}

void AdaptiveUnsharpMask(EffectCall& call) {
  uint8_t* src = Src32();
  if (!src) return;
  TVN_IPLSetDstBuffer32(src);
  uint8_t* dst = Dst32();
  Premultiply(src);
  if (dst && imaging::adaptive_unsharp_mask(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4,
                                            int32_t(255 - double(call.f1) * 2.559), call.f2 * 0.01, 2, 0)) {
    Unpremultiply(dst);
    LoadRGBA(dst);
  }
}

// ImageMagick refuses a sigma that is not positive; the lowest slider
// settings would ask for one. Radius and sigma are held to what the sliders
// can give (radius 0..100, sigma up to 105): ImageMagick builds kernels of
// the radius's size, and a host's out-of-range value would ask it for
// gigabytes.
bool AdaptiveSharpen(void* wand, const EffectCall& call) {
  const double radius = std::clamp(double(call.f1), 0.0, 100.0);
  const double sigma = std::clamp((call.f2 - 50) * 0.1 + call.f1, 0.1, 105.0);
  return MagickAdaptiveSharpenImage(static_cast<MagickWand*>(wand), radius, sigma) == MagickTrue;
}
void AdaptiveSharpenRow(EffectCall& call) { MagickPass(AdaptiveSharpen, call); }

void EnhanceDetail(EffectCall& call) {
  const bool ok = Begin24() && imaging::enhance_details(Src24(), call.W, call.H, 3, call.W * 3, Dst24(), call.W * 3,
                                                        Trunc32(call.f1 * 2 + 20), call.f2 + 10, 0);
  Finish24(ok);
}

// ---- relief, glow and shadow -----------------------------------------------------

void Bevel(EffectCall& call) {
  const int32_t width = call.flag1 != 0 ? Trunc32(call.f1 * 0.01 * (std::min(call.W, call.H) / 2)) : Trunc32(call.f1);
  TVN_IPLAllocSrcBuffer24();
  uint8_t* src = Src24();
  if (src && imaging::shade_bevel_edge(src, call.W, call.H, call.W * 3, width, 3, 0, Q(call.f2), Q(call.f3),
                                       Q(call.f4), Q(call.f5), Trunc32(call.f6 * 5)))
    LoadRGB(src);
  TVN_IPLFreeSrcBuffer24();
}

void Emboss(EffectCall& call) {
  const double azimuth = call.f1 * 3.6 * 0.002777777777777778 * 6.28;
  const double elevation = call.f2 * 3.6 * 0.002777777777777778 * 3.14;
  const int32_t depth = Trunc32(call.f3 * 0.5);
  uint8_t* plane = Scratch(call, int64_t(call.W) * call.H);
  PreferLargePages(plane, int64_t(call.W) * call.H);
  const bool ok = plane && Begin24() &&
                  imaging::grayscale_8bit(Src24(), call.W, call.H, 3, call.W * 3, plane, call.W, 0) &&
                  imaging::emboss_rgb(plane, call.W, call.H, call.W, azimuth, elevation, depth, Src24(), call.W * 3,
                                      Dst24(), call.W * 3);
  Finish24(ok);
}

// The glow colour: the row's sliders, or the brush colour's high bytes.
uint32_t GlowColour(const EffectCall& call) {
  if (call.flag1 == 0) return uint32_t(Q(call.f1)) + uint32_t(Q(call.f2)) * 256u + uint32_t(Q(call.f3)) * 65536u;
  return uint32_t(Color[0] >> 8) + uint32_t(Color[1] >> 8) * 256u + uint32_t(Color[2] >> 8) * 65536u;
}

void GlowInner(EffectCall& call) {
  const uint32_t colour = GlowColour(call);
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  TVN_AdjustRGBA32ByMaskAndTexture(src, call.W, call.H);
  if (imaging::inner_glow_rgba(src, call.W, call.H, call.W * 4, Trunc32(call.f4), call.f5 * 0.01, colour, 0, 0))
    LoadRGBA(src);
}

void GlowOuter(EffectCall& call) {
  const uint32_t colour = GlowColour(call);
  RefreshSrc();
  uint8_t* src = Src32();
  if (src && imaging::outer_glow_rgba(src, call.W, call.H, call.W * 4, Trunc32(call.f4), call.f5 * 0.01, colour, 0, 0))
    LoadRGBA(src);
}

// Alpha shrunk by the radius, then blurred: a soft edge inside the shape.
// The colour channels come back from the 24-bit copy, alpha stays new.
void Feather(EffectCall& call) {
  if (!(call.f1 > 0)) return;
  TVN_IPLAllocSrcBuffer24();
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  const uint8_t* colours = Src24();
  const int32_t W = call.W, H = call.H;
  if (src && dst && colours &&
      imaging::minimum_filter(src, W, H, dst, 4, W * 4, W * 4, Trunc32(call.f1), imaging::kBlurAlpha)) {
    TVN_IPLSetSrcBuffer32(dst);
    if (imaging::gaussian_blur(src, W, H, 4, W * 4, dst, W * 4, call.f1 * 0.2, imaging::kBlurAlphaOnly)) {
      LoadRGBA(dst);
      TVN_LoadRGB24(colours, W * 3, 0);
    }
  }
  TVN_IPLFreeSrcBuffer24();
}

// Dark, flat areas brightened by the local statistics of their 3 x 3
// window against the whole layer's.
void Hdri(EffectCall& call) {
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  const int32_t W = call.W, H = call.H;
  double means[4] = {}, deviations[4] = {};
  if (imaging::image_mean(src, W, H, 4, W * 4, means, 15) &&
      imaging::image_standard_deviation(src, W, H, 4, W * 4, deviations, 15) &&
      imaging::local_histogram_enhancement(src, W, H, 4, W * 4, dst, W * 4, 3, means, deviations, call.f1 * 0.01,
                                           call.f2 * 0.001, call.f3 * 0.01, call.f4 * 0.05, 15))
    LoadRGBA(dst);
}

// ---- edges ------------------------------------------------------------------------

void Edge2(EffectCall& call) {
  const double s1 = call.f1 * 1.8 * 0.01 + 0.6, s2 = call.f2 * 0.3 * 0.01 + 0.2, s3 = call.f3 * 0.3 * 0.01 * 0.6;
  const int64_t pixels = int64_t(call.W) * call.H;
  uint8_t* a = Scratch(call, pixels);
  uint8_t* b = Scratch(call, pixels);
  bool ok = a && b && Begin24() && imaging::grayscale_8bit(Src24(), call.W, call.H, 3, call.W * 3, a, call.W, 0) &&
            imaging::canny_edges(a, call.W, call.H, b, s1, s2, s3);
  if (ok) {
    const uint8_t* planes[3] = {b, b, b};
    ok = imaging::combine_channels(planes, call.W, call.H, 3, call.W, Dst24(), call.W * 3);
  }
  Finish24(ok);
}

// ---- window filters -----------------------------------------------------------------

using WindowFilter = int (*)(const uint8_t*, int, int, uint8_t*, int, int, int, int, int);

// Over premultiplied colour (the filters that mix values), or over the
// layer's pixels as the processing buffer holds them.
void WindowFilterRow(const EffectCall& call, WindowFilter filter, bool premultiplied) {
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  if (premultiplied) {
    RefreshSrc();
    Premultiply(src);
  }
  if (!filter(src, call.W, call.H, dst, 4, call.W * 4, call.W * 4, Trunc32(call.f1 * 0.2), 15)) return;
  if (premultiplied) Unpremultiply(dst);
  LoadRGBA(dst);
}

void ArithmeticMean(EffectCall& call) { WindowFilterRow(call, imaging::arithmetic_mean_filter, true); }
void GeometricMean(EffectCall& call) { WindowFilterRow(call, imaging::geometric_mean_filter, false); }
void HarmonicMean(EffectCall& call) { WindowFilterRow(call, imaging::harmonic_mean_filter, false); }
void Maximum2(EffectCall& call) { WindowFilterRow(call, imaging::maximum_filter, false); }
void Minimum2(EffectCall& call) { WindowFilterRow(call, imaging::minimum_filter, false); }
void Midpoint(EffectCall& call) { WindowFilterRow(call, imaging::midpoint_filter, true); }
void Median(EffectCall& call) { WindowFilterRow(call, imaging::median_filter, false); }

void Deinterlace(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (src && imaging::deinterlace(src, call.W, call.H, 4, call.W * 4, call.flag1 == 0 ? 5 : 1)) LoadRGBA(src);
}

// ---- texture-library filters ---------------------------------------------------------

void Edge(EffectCall& call) {
  RefreshSrc();
  const IslValue v[] = {{3, double(Q(call.f1))}, {4, double(Trunc32(call.f2))}, {5, double(Trunc32(call.f3))}};
  IslPass(19, v, 3);
}

void Bump(EffectCall& call) {
  RefreshSrc();
  const IslValue v[] = {{3, double(Trunc32(call.f1 * 2.559 + 1))},
                        {4, double(Trunc32(call.f2 * 0.5 + 1))},
                        {5, double(Trunc32(call.f3 * 0.5 - 25))}};
  IslPass(27, v, 3);
}

void Emboss2(EffectCall& call) {
  RefreshSrc();
  const IslValue v[] = {{3, double(Trunc32(call.f1 * 2.559 + 1))},
                        {4, double(Trunc32(call.f2 * 3.6))},
                        {5, double(Trunc32(call.f3 * 1.8))},
                        {7, double(Trunc32(call.f4))}};
  IslPass(23, v, 4);
}

// The grey relief of the layer, with the layer's grey negative dodged over.
void Emboss3(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0, 0, 0, 0, 0, 0, 0, call.p7);
  Run("Invert", 1, 0, 0, 0, 0, 0, 0, call.p7);
  const IslValue v[] = {{3, double(Trunc32(call.f1 * 2.559 + 1))}, {4, double(Trunc32(call.f2 * 3.6))}, {5, 45}, {7, 0}};
  IslPass(23, v, 4);
  MergeWithMode(Dst32(), kModeDodge);
}

bool Shade(void* wand, const EffectCall& call) {
  return MagickShadeImage(static_cast<MagickWand*>(wand), MagickTrue, call.f1 * 3.6, call.f2) == MagickTrue;
}
void Emboss4(EffectCall& call) { MagickPass(Shade, call); }

void Maximum(EffectCall& call) {
  RefreshSrc();
  const IslValue v[] = {{3, double(Trunc32(call.f1 * 0.25 + 1))}};
  IslPass(25, v, 1);
}

void Minimum(EffectCall& call) {
  RefreshSrc();
  Premultiply(Src32());
  const IslValue v[] = {{3, double(Trunc32(call.f1 * 0.25 + 1))}};
  IslPass(26, v, 1, true);
}

constexpr CatalogueRow kRows[] = {
    {"Noise Reduction", NoiseReduction, "engine noise reduction over premultiplied colour", "p1..p7, flag1..flag5, p9"},
    {"Noise Reduction RGB", NoiseReductionRGB, "engine per-channel noise reduction over premultiplied colour",
     "p1..p7, flag1..flag5, p9"},
    {"Denoise", Denoise, "ImageMagick's enhance (a weighted average that keeps edges)", "-"},
    {"Despeckle", Despeckle, "isolated specks brought back to their eight neighbours' range", "-"},
    {"Dust and Scratches", DustAndScratches, "values far from their window's median replaced by it",
     "p1 radius (at least 2), p2 sensitivity, p3 share of the original kept"},
    {"Add Gaussian Noise", AddGaussianNoise, "Gaussian noise added, merged with a mode",
     "p1 variance, p2 opacity, p7 blend mode, flag1 grey noise, seed"},
    {"Add Negative Exponential Noise", AddNegativeExponentialNoise,
     "exponential noise (shifted to mean 0) added, merged with a mode",
     "p1 variance, p2 opacity, p7 blend mode, flag1 grey noise, seed"},
    {"Add Rayleigh Noise", AddRayleighNoise, "Rayleigh noise (shifted to mean 0) added, merged with a mode",
     "p1 variance, p2 opacity, p7 blend mode, flag1 grey noise, seed"},
    {"Add Uniform Noise", AddUniformNoise, "uniform noise added, merged with a mode",
     "p1 variance, p2 opacity, p7 blend mode, flag1 grey noise, seed"},
    {"Radiant", Radiant, "the layer's Gaussian blur overlaid on it", "p1 sigma, p2 opacity"},
    {"Radiant 2", Radiant2, "the negative of a contrast mask texturized over the layer", "p1 opacity"},
    {"Color Noise", ColorNoise, "the layer replaced by noise around a colour",
     "red, green, blue, p1 amount, p7 per-channel (0) or grey, seed"},
    {"Hugo Noise", HugoNoise, "the layer replaced by octaves of grey value noise",
     "p1 octaves, p2 cell size, p3 persistence, seed"},
    {"Perlin Noise", PerlinNoise, "the layer replaced by grey gradient noise", "p1 persistence, seed"},
    {"Halftone", Halftone, "round ink dots on white, one a cell", "p1 cell size, flag1 grey screen"},
    {"Mosaic", Mosaic, "square tiles of their mean colour", "p1 tile size"},
    {"Sharpen", Sharpen, "the 4-neighbour Laplacian added back", "p1 strength"},
    {"Sharpen More", SharpenMore, "the difference to a box mean added back", "p1 radius, p2 amount"},
    {"Unsharp Mask", UnsharpMask, "the difference to a Gaussian blur, above a threshold, added back",
     "p1 threshold, p2 amount, p3 sigma, p4 passes"},
    {"Adaptive Unsharp Mask", AdaptiveUnsharpMask, "unsharp masking scaled by the local contrast",
     "p1 sensitivity, p2 amount"},
    {"Adaptive Sharpen", AdaptiveSharpenRow, "ImageMagick's adaptive sharpen", "p1 radius, p2 sigma"},
    {"Enhance Detail", EnhanceDetail, "local detail boost against a wide Gaussian", "p1 amount, p2 radius"},
    {"Bevel", Bevel, "a lit bevelled frame round the picture",
     "p1 width (share of the page with flag1), p2 highlight, p3 shadow, p4 softness, p5 corner rounding, p6 angle"},
    {"Bas Relief", BasRelief, "engine bas relief", "p1..p7, flag1..flag5, p9"},
    {"Crackle", Crackle, "the picture cracked along random cell borders",
     "p1 cell size, p7 crack strength, flag1 light cracks, seed"},
    {"Emboss", Emboss, "the layer's luma as a height field lighting its colours",
     "p1 light azimuth, p2 elevation, p3 depth"},
    {"Fingerprint", Fingerprint, "the layer's levels drawn as grey ridges", "p1 ridges, p2 smoothing, flag1 invert"},
    {"Gausy", Gausy, "soft focus through gauze", "p1 spread, p2 mix, p3 lift, p7 lighten only"},
    {"Glow Inner", GlowInner, "a colour glow inside the alpha edge (mask and texture folded in first)",
     "p1..p3 colour (or the brush colour with flag1), p4 size, p5 opacity"},
    {"Glow Outer", GlowOuter, "a colour halo outside the alpha edge",
     "p1..p3 colour (or the brush colour with flag1), p4 size, p5 opacity"},
    {"Feather", Feather, "alpha shrunk and blurred into a soft edge, colours kept", "p1 radius"},
    {"HDRI", Hdri, "dark low-contrast areas brightened by local statistics",
     "p1 mean limit, p2 and p3 deviation limits, p4 gain"},
    {"Glow", Glow, "the smeared negative subtracted from or burnt into the layer", "p1 smear, flag1 burn"},
    {"Vignette", Vignette, "engine vignette", "p1..p7, flag1..flag5, p9"},
    {"Borderize", Borderize, "engine border", "p1..p7, flag1..flag5, p9"},
    {"Reflection", Reflection, "engine reflection", "p1..p7, flag1..flag5, p9"},
    {"Mirror", Mirror, "engine mirror", "p1..p7, flag1..flag5, p9"},
    {"Gallery Wrap Mirror Auto", GalleryWrapMirrorAuto, "engine gallery-wrap mirror", "-"},
    {"Auto Tile", AutoTile, "engine tiling of the content", "-"},
    {"Auto Mirror", AutoMirror, "engine mirroring of the content", "-"},
    {"Edge2", Edge2, "Canny edges, white on black", "p1 sigma, p2 high threshold, p3 low threshold"},
    {"Edge3", Edge3, "grey layer with its smeared negative dodged over", "p1, p2 smear, p7 grey mode"},
    {"Arithmetic Mean", ArithmeticMean, "mean of the window over premultiplied colour", "p1 radius"},
    {"Geometric Mean", GeometricMean, "geometric mean of the window", "p1 radius"},
    {"Harmonic Mean", HarmonicMean, "harmonic mean of the window", "p1 radius"},
    {"Maximum2", Maximum2, "largest value of the window", "p1 radius"},
    {"Minimum2", Minimum2, "smallest value of the window", "p1 radius"},
    {"Midpoint", Midpoint, "mean of the window's extremes over premultiplied colour", "p1 radius"},
    {"Median", Median, "median of the window", "p1 radius"},
    {"Deinterlace", Deinterlace, "odd rows rebuilt from the even field", "flag1 copy instead of interpolate"},
    {"High Pass", HighPass, "the blurred negative laid half-way over the layer", "p1 blur"},
    {"Edge", Edge, "texture-library edge filter", "p1 strength, p2, p3"},
    {"Bump", Bump, "texture-library bump relief", "p1 depth, p2 light, p3 offset"},
    {"Emboss2", Emboss2, "texture-library emboss", "p1 depth, p2 azimuth, p3 elevation, p4 colour amount"},
    {"Emboss3", Emboss3, "grey relief with the grey negative dodged over", "p1 depth, p2 azimuth, p7 grey mode"},
    {"Emboss4", Emboss4, "ImageMagick's grey shade", "p1 azimuth, p2 elevation"},
    {"Outliner 1", Outliner1, "grey negative smeared and texturized over the layer", "p1 smear, p7 grey mode"},
    {"Outliner 2", Outliner2, "photo pop, then the grey negative smeared and texturized over it",
     "p1 contrast, p2 saturation, flag1 extra contrast, p3 smear, p7 grey mode"},
    {"Frosted Glass", FrostedGlass, "each pixel from a random spot nearby", "p1 scatter distance, colour fills"},
    {"Drop Shadow", DropShadow, "a blurred black copy of the layer laid under it",
     "p1, p2 offset across and down (50 = none), p3 blur, p4 shadow opacity"},
    {"Scribble", Scribble, "pen hatching over the dark areas", "p1 density, p7 angle, flag1 source colour"},
    {"Maximum", Maximum, "texture-library maximum", "p1 radius"},
    {"Minimum", Minimum, "texture-library minimum over premultiplied colour", "p1 radius"},
};

}  // namespace

const CatalogueFamily kFilterAndStylizeRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
