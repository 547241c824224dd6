// Catalogue rows: blurs, smoothing, tone and colour.
//
// The smoothing rows premultiply before they mix neighbouring pixels and
// unpremultiply after, so that the colour held under transparent pixels
// does not bleed into visible ones. The level rows build 256-entry tables
// from the layer's histogram (or the sliders) and apply them in place.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdint>

#include "core/state.h"
#include "core/guard.h"
#include "effects/catalogue.h"
#include "platform/imaging/bilateral.h"
#include "platform/imaging/blur.h"
#include "platform/imaging/blur_more.h"
#include "platform/imaging/directional_blur.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/histogram.h"
#include "platform/imaging/lut.h"
#include "platform/imaging/photo_pop.h"
#include "platform/imaging/sharpen.h"
#include "platform/imaging/tone.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int32_t kModeOverlay = 11;
constexpr int32_t kModeSoftLight = 13;
constexpr int32_t kModeTexturize = 27;
// Channel flags the library routines are called with: every channel, the
// three colours, and the three colours with the routine's extra bit.
constexpr int kAllChannels = 15;
constexpr int kColourChannels = 7;
constexpr int kColourChannelsExtra = 263;
// Flag value the histogram routines are called with.
constexpr int kHistogramFlags = 2;

// ---- level tables ----------------------------------------------------------

struct Levels {
  int32_t low, high;
};

// The black and white points of a histogram: the first bin from the bottom
// (0 up to 254) and from the top (254 down to 0) at which the running count
// exceeds `clip`. Bin 255 never counts. A scan that never crosses leaves its
// point as it was.
void FindLevels(const uint32_t bins[256], int64_t clip, Levels& levels) {
  int64_t sum = 0;
  for (int32_t i = 0; i <= 254; ++i) {
    sum += bins[i];
    if (sum > clip) {
      levels.low = i;
      break;
    }
  }
  sum = 0;
  for (int32_t i = 254; i >= 0; --i) {
    sum += bins[i];
    if (sum > clip) {
      levels.high = i;
      break;
    }
  }
}

// Stretches low..high over 0..255 in two straight pieces meeting at 127 in
// the middle of the range. The pieces are written one after the other, so
// when low lies above high the later ones win.
void BuildInputTable(const Levels& levels, uint8_t lut[256]) {
  const int32_t low = levels.low, high = levels.high;
  const int32_t mid = low + (high - low) / 2;
  for (int32_t i = 0; i < std::min(low, 256); ++i) lut[i] = 0;
  double acc = 0.0;
  auto piece = [&](int32_t from, int32_t to) {
    if (from >= to) return;
    const double step = 127.0 / double(to - from);
    for (int32_t i = from; i < to; ++i) {
      if (i >= 0 && i < 256) lut[i] = uint8_t(int32_t(acc));
      acc = std::min(acc + step, 255.0);
    }
  };
  piece(low, mid);
  piece(mid, high);
  for (int32_t i = std::max(high, 0); i < 256; ++i) lut[i] = 255;
}

// The output range lo..lo+span as a ramp over all 256 entries, capped at 255.
void BuildOutputTable(int32_t lo, int32_t span, uint8_t lut[256]) {
  const double step = double(span) / 255.0;
  double acc = double(lo);
  for (int32_t i = 0; i < 256; ++i) {
    lut[i] = uint8_t(std::clamp(int32_t(acc), 0, 255));
    acc = std::min(acc + step, 255.0);
  }
}

// A byte value out of any integer (the slider values of a host that sends
// numbers beyond 0..1000).
int32_t Wrap256(int32_t v) { return ((v % 256) + 256) % 256; }

void ApplyColourTables(uint8_t* image, const uint8_t* lut0, const uint8_t* lut1, const uint8_t* lut2,
                       const uint8_t* lut3) {
  imaging::apply_luts_to_image(image, PageWidth, PageHeight, 4, PageWidth * 4, lut0, lut1, lut2, lut3, 0);
}

void AutoLevels(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  uint32_t bins[256];
  if (!imaging::get_brightness_histogram(src, call.W, call.H, 4, call.W * 4, bins, kHistogramFlags)) return;
  Levels levels{0, 255};
  FindLevels(bins, (int64_t(call.W) * call.H) / 200, levels);
  uint8_t lut[256];
  BuildInputTable(levels, lut);
  ApplyColourTables(src, lut, lut, lut, nullptr);
  LoadRGBA(src);
}

// Each colour channel stretched by its own black and white points. The
// points carry over from one channel to the next when a channel's scan finds
// no crossing.
void AutoWhiteBalance(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  uint32_t bins[3][256];
  if (!imaging::get_channel_histograms(src, call.W, call.H, 4, call.W * 4, bins[0], bins[1], bins[2], nullptr,
                                       kHistogramFlags))
    return;
  const int64_t clip = (int64_t(call.W) * call.H) / 200;
  Levels levels{0, 255};
  uint8_t lut[3][256];
  for (int c = 0; c < 3; ++c) {
    FindLevels(bins[c], clip, levels);
    BuildInputTable(levels, lut[c]);
  }
  ApplyColourTables(src, lut[0], lut[1], lut[2], nullptr);
  LoadRGBA(src);
}

void LevelsRow(EffectCall& call) {
  const bool selected[4] = {call.flag1 != 0, call.flag2 != 0, call.flag3 != 0, call.flag4 != 0};
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  Levels levels{0, 255};
  if (call.flag5 != 0) {
    uint32_t bins[256];
    if (!imaging::get_brightness_histogram(src, call.W, call.H, 4, call.W * 4, bins, kHistogramFlags)) return;
    FindLevels(bins, (int64_t(call.W) * call.H) / 100, levels);
  } else {
    levels = {Wrap256(Q(call.f1)), Wrap256(Q(call.f2))};
  }
  uint8_t in[256], out[256];
  BuildInputTable(levels, in);
  auto tables = [&](const uint8_t* lut, int c) { return selected[c] ? lut : nullptr; };
  ApplyColourTables(src, tables(in, 0), tables(in, 1), tables(in, 2), tables(in, 3));
  const int32_t lo = Q(call.f3), hi = Q(call.f4);
  BuildOutputTable(lo, Wrap256(hi - lo), out);
  ApplyColourTables(src, tables(out, 0), tables(out, 1), tables(out, 2), tables(out, 3));
  LoadRGBA(src);
}

// ---- blurs and smoothing ------------------------------------------------------

// Refresh, premultiply, run one engine effect with the call's own values,
// unpremultiply its result and load it.
void PremultipliedRun(const char* effect, const EffectCall& call) {
  RefreshSrc();
  Premultiply(Src32());
  RunAll(effect, call);
  Unpremultiply(Dst32());
  LoadRGBA(Dst32());
}

void BoxBlur(EffectCall& call) { PremultipliedRun("Box Blur", call); }
void AntiAlias(EffectCall& call) { PremultipliedRun("Anti Alias", call); }
void SmartBlur(EffectCall& call) { PremultipliedRun("Noise Reduction", call); }
void AdaptiveBlur(EffectCall& call) { PremultipliedRun("Adaptive Blur", call); }
void DetailBlur(EffectCall& call) { PremultipliedRun("Detail Blur", call); }
void ValueBlur(EffectCall& call) { PremultipliedRun("Value Blur", call); }

// Sigma from the slider, either in pixels or as a share of the page's longer
// side.
void GaussianBlur(EffectCall& call) {
  const double sigma = call.flag1 == 0 ? double(call.f1) * 0.4 + 0.6
                                       : double(call.f1) * 0.01 * double(std::max(call.W, call.H)) * 0.05;
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  Premultiply(src);
  if (!imaging::blur_sigma_usable(sigma)) return;
  RequireSuccess(imaging::gaussian_blur(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, sigma,
                                       imaging::kBlurAllChannels));
  Unpremultiply(dst);
  LoadRGBA(dst);
}


// refresh Src; premultiply it; routine(Src -> Dst); only if that succeeds
// unpremultiply Dst and load it.
template <class F>
void PremultipliedRoutine(F&& routine) {
  RefreshSrc();
  uint8_t* src = Src32();
  uint8_t* dst = Dst32();
  if (!src || !dst) return;
  Premultiply(src);
  if (!routine(src, dst)) return;
  Unpremultiply(dst);
  LoadRGBA(dst);
}

void Blur(EffectCall& call) {
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::blur_image(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, Trunc32(call.f1),
                               kAllChannels) != 0;
  });
}

void BlurMore(EffectCall& call) {
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::blur_image_sized(src, call.W, call.H, dst, 4, call.W * 4, call.W * 4, Trunc32(call.f1 * 0.2),
                                     call.f2 * 0.01f, kAllChannels) != 0;
  });
}

// The older library's path blurs: a line at an angle, an arc or a ray about
// the page centre, with the slider 3 (or 2) trail.
void PathBlur(const EffectCall& call, double angle, double distance, int32_t trail, int kind) {
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::blur_along_paths(src, call.W, call.H, call.W * 4, dst, call.W * 4, 4, angle, distance, trail,
                                     kind) != 0;
  });
}

double MotionAngle(float f) { return double(f) * 0.01 * 360.0 - 180.0; }

void MotionBlur(EffectCall& call) {
  PathBlur(call, MotionAngle(call.f1), double(call.f2) * 0.2, Trunc32(call.f3), imaging::kPathLine);
}
void RadialBlur(EffectCall& call) {
  PathBlur(call, 0.0, double(call.f1) * 0.2, Trunc32(call.f2), imaging::kPathArc);
}
void ZoomBlur(EffectCall& call) { PathBlur(call, 0.0, double(call.f1) * 0.2, Trunc32(call.f2), imaging::kPathRay); }

void MotionBlur2(EffectCall& call) {
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::motion_blur(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4,
                                MotionAngle(call.f1) * 0.0174532925, double(call.f2) * 0.2 + 2.0,
                                kAllChannels) != 0;
  });
}

// A centre given in percent of the page.
struct Centre {
  int xy[2];
};
Centre PageCentre(const EffectCall& call, float fx, float fy) {
  return {{int32_t(double(fx) * 0.01 * call.W), int32_t(double(fy) * 0.01 * call.H)}};
}

void RadialBlur2(EffectCall& call) {
  const Centre centre = PageCentre(call, call.f3, call.f4);
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::radial_blur(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, double(call.f1) * (1.0 / 360.0),
                                double(call.f2) * 0.01, centre.xy, kAllChannels) != 0;
  });
}

void ZoomBlur2(EffectCall& call) {
  const Centre centre = PageCentre(call, call.f2, call.f3);
  PremultipliedRoutine([&](uint8_t* src, uint8_t* dst) {
    return imaging::zoom_blur(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, double(call.f1) * 0.01,
                              centre.xy, kAllChannels) != 0;
  });
}

// Edge-preserving smoothing in 24 bits: the radius in pixels (flag 1) or in
// fifths, the colour tolerance in quarter levels. The result is loaded only
// when the filter ran: an unfilled Dst24 holds no picture.
void NoiseReduction2(EffectCall& call) {
  const int32_t radius = std::max(call.flag1 == 1 ? Trunc32(call.f1) : Trunc32(call.f1 * 0.2), 1);
  const double sigma = std::max(double(call.f2) * 0.25, 0.1);
  if (!Begin24()) return Finish24(false);
  Finish24(imaging::bilateral_filter(Src24(), call.W, call.H, 3, call.W * 3, Dst24(), call.W * 3, radius, 0.0,
                                     sigma, kColourChannelsExtra) != 0);
}

// The adaptive blur's sigma follows slider 2 around the radius; below 0.1 it
// is held there, where the blur no longer has a meaning. Sliders far outside
// their range would ask ImageMagick for kernels of millions of pixels: the
// radius is held to 0..100 and sigma to at most 105.
void HazeBlur(EffectCall& call) {
  MagickPass(
      [](void* wand, const EffectCall& c) {
        const double radius = std::clamp(double(c.f1), 0.0, 100.0);
        const double sigma = std::clamp((double(c.f2) - 50.0) * 0.1 + double(c.f1), 0.1, 105.0);
        return MagickAdaptiveBlurImage(static_cast<MagickWand*>(wand), radius, sigma) == MagickTrue;
      },
      call);
}

// ---- tone and colour ----------------------------------------------------------

// Refresh, run one engine effect with the call's own values, load its result.
void RunAndLoad(const char* effect, const EffectCall& call) {
  RefreshSrc();
  RunAll(effect, call);
  LoadRGBA(Dst32());
}

void HyperContrast(EffectCall& call) { RunAndLoad("Hyper Contrast", call); }
void AdjustLab(EffectCall& call) { RunAndLoad("Adjust Lab", call); }
void Channel(EffectCall& call) { RunAndLoad("Channel", call); }
void Fader(EffectCall& call) { RunAndLoad("Fader", call); }
void AdjustRGBA(EffectCall& call) { RunAndLoad("Adjust RGBA", call); }
void BasicThreshold(EffectCall& call) { RunAndLoad("Basic Threshold", call); }
void AlphaEdgeColor(EffectCall& call) { RunAndLoad("Alpha Edge Color", call); }
void LineArtCleaner(EffectCall& call) { RunAndLoad("Line Art Cleaner", call); }
void Clamp(EffectCall& call) { RunAndLoad("Clamp", call); }

// The layer's negative in grey laid over it (soft light or overlay) evens
// out the tones; hyper contrast then brings the detail back.
void ColorContrast(EffectCall& call) {
  RefreshSrc();
  Run("Grayscale", 0);
  Run("Invert", 1);
  if (call.p7 == 0) MergeWithMode(Dst32(), kModeSoftLight);
  else if (call.p7 == 1) MergeWithMode(Dst32(), kModeOverlay);
  RefreshSrc();
  Run("Hyper Contrast", 0, call.p1);
  LoadRGBA(Dst32());
}

void BrightnessContrast(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return imaging::adjust_brightness_contrast(src, call.W, call.H, 4, call.W * 4, double(call.f1) * 0.02 - 1.0,
                                               double(call.f2) * 0.02 - 1.0, 1) != 0;
  });
}

void Normalize(EffectCall& call) {
  MagickPass([](void* wand, const EffectCall&) { return MagickNormalizeImage(static_cast<MagickWand*>(wand)) == MagickTrue; },
             call);
}

void ToneMapping(EffectCall& call) {
  if (!Begin24()) return Finish24(false);
  Finish24(imaging::tone_mapping(Src24(), call.W, call.H, 3, call.W * 3, Dst24(), call.W * 3,
                                 double(call.f1) * 2.0 + 8.0, Trunc32(call.f2), double(call.f3) * 0.9 * 0.01 + 0.1,
                                 0) != 0);
}

void SigmoidalContrast(EffectCall& call) {
  MagickPass(
      [](void* wand, const EffectCall& c) {
        return MagickSigmoidalContrastImage(static_cast<MagickWand*>(wand), c.flag1 == 1 ? MagickTrue : MagickFalse,
                                            double(c.f1) * 0.2, 10.0) == MagickTrue;
      },
      call);
}

void Darkness(EffectCall& call) {
  MagickPass(
      [](void* wand, const EffectCall& c) {
        return MagickBlueShiftImage(static_cast<MagickWand*>(wand), 1.0 - double(c.f1) * 0.01) == MagickTrue;
      },
      call);
}

// The contrast-mask variants shared with Photo Detailer. `strong` is the
// mask routine's flag (Photo Detailer always passes 0).
void ContrastMaskVariant(const EffectCall& call, int32_t variant, int32_t strong) {
  const int32_t W = call.W, H = call.H;
  switch (variant) {
    case 0:
      SrcRoutine([&](uint8_t* src) {
        return imaging::contrast_mask_image(src, W, H, 4, W * 4, strong, double(call.f1) / 18.0 + 2.0, 0) != 0;
      });
      return;
    case 1: {
      // The layer's blurred grey negative laid over it in soft light.
      RefreshSrc();
      Run("Grayscale", 0);
      Run("Invert", 1);
      uint8_t* src = Src32();
      uint8_t* dst = Dst32();
      if (!src || !dst) return;
      Premultiply(dst);
      // A blur that fails leaves Src holding the layer itself: merging that
      // would be a different effect, so nothing is merged.
      if (!imaging::gaussian_blur(dst, W, H, 4, W * 4, src, W * 4, double(call.f1) * 0.4 + 0.6,
                                  imaging::kBlurAllChannels))
        return;
      Unpremultiply(src);
      MergeWithMode(src, kModeSoftLight);
      return;
    }
    case 2: {
      // An edge-preserving smoothed copy as the source of the grey negative.
      const int32_t radius = std::max(1, Trunc32(call.f1));
      if (Begin24() && imaging::bilateral_filter(Src24(), W, H, 3, W * 3, Dst24(), W * 3, radius, 0.0, 25.0,
                                                 kColourChannelsExtra))
        TVN_RGBToRGBA(Src32(), W, H, Dst24());
      TVN_IPLFreeSrcBuffer24();
      TVN_IPLFreeDstBuffer24();
      Run("Grayscale", 0);
      Run("Invert", 1);
      MergeWithMode(Dst32(), kModeSoftLight);
      return;
    }
    default: {
      RefreshSrc();
      uint8_t* src = Src32();
      if (!src) return;
      const int32_t v = Q(call.f1);
      TVN_SetColorRGBABuf(src, W, H, v, v, v);
      MergeWithMode(src, kModeSoftLight);
      return;
    }
  }
}

void ContrastMask(EffectCall& call) { ContrastMaskVariant(call, call.p7, call.flag1); }

void PhotoPop(EffectCall& call) { PhotoPopChain(call.p1, call.f2, call.flag1); }

// A contrast mask, then the photo-pop chain's hyper-contrast result inverted,
// smeared and laid over the layer as a texture.
void PhotoDetailer(EffectCall& call) {
  ContrastMaskVariant(call, call.p7, 0);
  RefreshSrc();
  PhotoPopChain(call.p2, call.f3, 0);
  Run("Invert", 1);
  Run("Value Blur", 1, 1000, From1000(call.p4));
  MergeWithMode(Dst32(), kModeTexturize);
}

void Gamma(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return imaging::adjust_gamma(src, call.W, call.H, 4, call.W * 4, double(call.f1) * 0.02, 0) != 0;
  });
}

template <int (*Equalize)(uint8_t*, int, int, int, int, int, int, int)>
void HistogramEqualize(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return Equalize(src, call.W, call.H, 4, call.W * 4, Q(call.f1), Q(call.f2), kAllChannels) != 0;
  });
}

template <int (*Stretch)(uint8_t*, int, int, int, int, double, double, int, int), int kFlags>
void HistogramStretch(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return Stretch(src, call.W, call.H, 4, call.W * 4, call.f1, call.f2, 0, kFlags) != 0;
  });
}

void BrightnessHistogramStretchHSL(EffectCall& call) {
  SrcRoutine([&](uint8_t* src) {
    return imaging::brightness_histogram_stretch_hsl(src, call.W, call.H, 4, call.W * 4, call.f1, call.f2, 0) != 0;
  });
}

// Hue by -180..180 degrees, saturation and lightness (or value) by -100..100.
template <void (*Adjust)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t)>
void ShiftHue(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  Adjust(src, call.W, call.H, Trunc32(double(call.f1) * 3.6 - 180.0), Trunc32(double(call.f2) * 2.0 - 100.0),
         Trunc32(double(call.f3) * 2.0 - 100.0));
  LoadRGBA(src);
}

constexpr CatalogueRow kRows[] = {
    {"Auto Levels", AutoLevels},
    {"Auto White Balance", AutoWhiteBalance},
    {"Blur", Blur},
    {"Blur More", BlurMore},
    {"Gaussian Blur", GaussianBlur},
    {"Box Blur", BoxBlur},
    {"Motion Blur", MotionBlur},
    {"Motion Blur 2", MotionBlur2},
    {"Radial Blur", RadialBlur},
    {"Radial Blur 2", RadialBlur2},
    {"Zoom Blur", ZoomBlur},
    {"Zoom Blur 2", ZoomBlur2},
    {"Anti Alias", AntiAlias},
    {"Smart Blur", SmartBlur},
    {"Surface Blur", NoiseReduction2},
    {"Noise Reduction 2", NoiseReduction2},
    {"Adaptive Blur", AdaptiveBlur},
    {"Detail Blur", DetailBlur},
    {"Value Blur", ValueBlur},
    {"Haze Blur", HazeBlur},
    {"Brightness and Contrast", BrightnessContrast},
    {"Levels", LevelsRow},
    {"Normalize", Normalize},
    {"Tone Mapping", ToneMapping},
    {"Sigmoidal Contrast", SigmoidalContrast},
    {"Contrast Mask", ContrastMask},
    {"Hyper Contrast", HyperContrast},
    {"Color Contrast", ColorContrast},
    {"Darkness", Darkness},
    {"Photo Pop", PhotoPop},
    {"Photo Detailer", PhotoDetailer},
    {"Gamma", Gamma},
    {"Histogram Equalize", HistogramEqualize<imaging::brightness_histogram_equalize>},
    {"Histogram Stretch", HistogramStretch<imaging::brightness_histogram_stretch, 0>},
    {"Histogram Equalize PHASED OUT", HistogramEqualize<imaging::histogram_equalize>},
    {"Histogram Stretch PHASED OUT", HistogramStretch<imaging::histogram_stretch, kAllChannels>},
    {"Brightness Histogram Stretch HSL", BrightnessHistogramStretchHSL},
    {"Adjust HSL", ShiftHue<TVN_ProcessBuffer_HSLAdjust>},
    {"Adjust HSV", ShiftHue<TVN_ProcessBuffer_HSVAdjust>},
    {"Adjust Lab", AdjustLab},
    {"Channel", Channel},
    {"Fader", Fader},
    {"Adjust RGBA", AdjustRGBA},
    {"Basic Threshold", BasicThreshold},
    {"Alpha Edge Color", AlphaEdgeColor},
    {"Line Art Cleaner", LineArtCleaner},
    {"Clamp", Clamp},
};

}  // namespace

// Sharpen in 24 bits, then hyper contrast (twice with `extra`), then the
// saturation factor of the slider; every step reads the layer the one before
// it left.
int32_t PhotoPopChain(int32_t contrast, double saturation, int32_t extra) {
  return imaging::photo_pop(contrast, saturation, uint8_t(extra) == 1);
}

const CatalogueFamily kBlurAndToneRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
