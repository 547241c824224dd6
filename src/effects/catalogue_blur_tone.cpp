// Catalogue rows: blurs, smoothing, tone and colour.
//
// The smoothing rows premultiply before they mix neighbouring pixels and
// unpremultiply after, so that the colour held under transparent pixels
// does not bleed into visible ones. The level rows build 256-entry tables
// from the layer's histogram (or the sliders) and apply them in place.
#include <algorithm>
#include <cstdint>

#include "core/state.h"
#include "core/guard.h"
#include "effects/catalogue.h"
#include "platform/imaging/gaussian_blur.h"
#include "platform/imaging/histogram.h"
#include "platform/imaging/lut.h"
#include "tolvane.h"

namespace tvn::effects {

namespace {

constexpr int32_t kModeOverlay = 11;
constexpr int32_t kModeSoftLight = 13;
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
  RequireSuccess(imaging::gaussian_blur(src, call.W, call.H, 4, call.W * 4, dst, call.W * 4, sigma,
                                       imaging::kBlurAllChannels));
  Unpremultiply(dst);
  LoadRGBA(dst);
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

// Hue by -180..180 degrees, saturation and lightness (or value) by -100..100.
template <void (*Adjust)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t)>
void ShiftHue(EffectCall& call) {
  RefreshSrc();
  uint8_t* src = Src32();
  if (!src) return;
  Adjust(src, call.W, call.H, int32_t(double(call.f1) * 3.6 - 180.0), int32_t(double(call.f2) * 2.0 - 100.0),
         int32_t(double(call.f3) * 2.0 - 100.0));
  LoadRGBA(src);
}

constexpr CatalogueRow kRows[] = {
    {"Auto Levels", AutoLevels},
    {"Auto White Balance", AutoWhiteBalance},
    {"Gaussian Blur", GaussianBlur},
    {"Box Blur", BoxBlur},
    {"Anti Alias", AntiAlias},
    {"Smart Blur", SmartBlur},
    {"Adaptive Blur", AdaptiveBlur},
    {"Detail Blur", DetailBlur},
    {"Value Blur", ValueBlur},
    {"Levels", LevelsRow},
    {"Hyper Contrast", HyperContrast},
    {"Color Contrast", ColorContrast},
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

const CatalogueFamily kBlurAndToneRows{kRows, sizeof(kRows) / sizeof(kRows[0])};

}  // namespace tvn::effects
