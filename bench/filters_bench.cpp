// Filter rows through the effect dispatcher on the 4000 x 3000 page, the way
// a host runs them (refresh, TVN_IPLImageProcess, the result loaded into the
// 16-bit layer), against the same filter in libvips ("x_vips", "vips_ms")
// and ImageMagick ("x_magick", "magick_ms") at the same thread count:
//  - "Median" with a 5 x 5 window: vips_median 5, MagickStatisticImage
//    (median, 5 x 5);
//  - "Unsharp Mask" (sigma 1, amount 0.5, threshold 0, one pass):
//    vips_sharpen sigma 1, MagickUnsharpMaskImage;
//  - "Emboss": a 3 x 3 vips_conv (integer), MagickEmbossImage;
//  - "Add Gaussian Noise" (variance 1000): vips_gaussnoise + vips_add cast
//    back to 8 bits, MagickAddNoiseImage (Gaussian).
// Each benchmark checks once that its output is right before timing.
#include <benchmark/benchmark.h>
#include <vips/vips.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effect_page.h"
#include "goals.h"
#include "platform/imaging/channels.h"
#include "platform/imaging/relief_glow.h"
#include "platform/imaging/sharpen.h"
#include "tolvane.h"

namespace {

constexpr int kW = tvn_bench::kBlurWidth, kH = tvn_bench::kBlurHeight;
using tvn_bench::Picture;

// The layer read back as 8-bit RGBA.
std::vector<uint8_t> LayerNow() {
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  TVN_GetRGBA32(out.data(), kW * 4);
  return out;
}

// One ImageMagick run of `op` on the whole picture, seconds; 0 on failure.
double MagickSeconds(int threads, const std::function<MagickBooleanType(MagickWand*)>& op) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, MagickSizeType(threads));
  std::vector<uint8_t> out(Picture().size());
  MagickWand* wand = NewMagickWand();
  if (!wand) return 0.0;
  double seconds = 0.0;
  if (MagickConstituteImage(wand, kW, kH, "RGBA", CharPixel, Picture().data()) == MagickTrue) {
    const auto t0 = std::chrono::steady_clock::now();
    if (op(wand) == MagickTrue &&
        MagickExportImagePixels(wand, 0, 0, kW, kH, "RGBA", CharPixel, out.data()) == MagickTrue)
      seconds = tvn_bench::Since(t0);
  }
  DestroyMagickWand(wand);
  return seconds;
}

struct FilterBench {
  const char* effect;
  int32_t p[6];
  // Checks the layer after one run; false marks the benchmark as failed.
  std::function<bool(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)> check;
  std::function<VipsImage*(VipsImage*)> vips;
  std::function<MagickBooleanType(MagickWand*)> magick;
};

// A few pixels away from the borders.
const int kProbe[][2] = {{100, 100}, {1234, 567}, {2999, 2222}, {3900, 2900}, {10, 2000}};

bool MedianIsRight(const std::vector<uint8_t>& src, const std::vector<uint8_t>& out) {
  for (const auto& p : kProbe)
    for (int c = 0; c < 4; ++c) {
      std::vector<int> v;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) v.push_back(src[(size_t(p[1] + dy) * kW + p[0] + dx) * 4 + c]);
      std::nth_element(v.begin(), v.begin() + 12, v.end());
      if (out[(size_t(p[1]) * kW + p[0]) * 4 + c] != v[12]) return false;
    }
  return true;
}

// Noise of variance about 1000 on the colour channels, where the merge
// lays it over the layer at full strength (opaque pixels).
bool NoiseIsRight(const std::vector<uint8_t>& src, const std::vector<uint8_t>& out) {
  double sum = 0, squares = 0, n = 0;
  for (size_t i = 0; i < src.size(); i += 4) {
    if (src[i + 3] != 255) continue;
    if (src[i] < 100 || src[i] > 155) continue;  // far from clipping
    const double d = double(out[i]) - src[i];
    sum += d, squares += d * d, n += 1;
  }
  const double mean = sum / n, var = squares / n - mean * mean;
  return n > 1000 && std::abs(mean) < 1.5 && var > 850 && var < 1150;
}

// The layer's colours as RGB.
std::vector<uint8_t> Rgb(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
  for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) std::copy_n(&rgba[i], 3, &rgb[j]);
  return rgb;
}

// The row's result is the routine's on the layer's colours, alpha kept.
bool SameAsRoutine(const std::vector<uint8_t>& src, const std::vector<uint8_t>& out,
                   const std::function<bool(const uint8_t*, uint8_t*)>& routine) {
  const std::vector<uint8_t> in = Rgb(src);
  std::vector<uint8_t> want(in.size());
  if (!routine(in.data(), want.data()) || Rgb(out) != want) return false;
  for (size_t i = 3; i < src.size(); i += 4)
    if (out[i] != src[i]) return false;
  return true;
}

bool UnsharpIsRight(const std::vector<uint8_t>& src, const std::vector<uint8_t>& out) {
  return SameAsRoutine(src, out, [](const uint8_t* in, uint8_t* want) {
    return tvn::imaging::unsharp_mask(in, kW, kH, 3, kW * 3, want, kW * 3, 0, 0.5, 1.0, 7) == 1;
  });
}

bool EmbossIsRight(const std::vector<uint8_t>& src, const std::vector<uint8_t>& out) {
  return SameAsRoutine(src, out, [](const uint8_t* in, uint8_t* want) {
    std::vector<uint8_t> plane(size_t(kW) * kH);
    const double az = 30 * 3.6 * 0.002777777777777778 * 6.28, el = 50 * 3.6 * 0.002777777777777778 * 3.14;
    return tvn::imaging::grayscale_8bit(in, kW, kH, 3, kW * 3, plane.data(), kW, 0) == 1 &&
           tvn::imaging::emboss_rgb(plane.data(), kW, kH, kW, az, el, 20, in, kW * 3, want, kW * 3) == 1;
  });
}

const FilterBench kBenches[] = {
    {"Median", {120}, MedianIsRight,
     [](VipsImage* in) -> VipsImage* {
       VipsImage* out = nullptr;
       return vips_median(in, &out, 5, nullptr) == 0 ? out : nullptr;
     },
     [](MagickWand* w) { return MagickStatisticImage(w, MedianStatistic, 5, 5); }},
    {"Unsharp Mask", {0, 500, 200, 0}, UnsharpIsRight,
     [](VipsImage* in) -> VipsImage* {
       // vips_sharpen works on the lightness of an sRGB picture.
       VipsImage *srgb = nullptr, *out = nullptr;
       if (vips_copy(in, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) return nullptr;
       const int r = vips_sharpen(srgb, &out, "sigma", 1.0, nullptr);
       g_object_unref(srgb);
       return r == 0 ? out : nullptr;
     },
     [](MagickWand* w) { return MagickUnsharpMaskImage(w, 0.0, 1.0, 0.5, 0.0); }},
    {"Emboss", {300, 500, 400}, EmbossIsRight,
     [](VipsImage* in) -> VipsImage* {
       VipsImage* mask = vips_image_new_matrixv(3, 3, -2.0, -1.0, 0.0, -1.0, 1.0, 1.0, 0.0, 1.0, 2.0);
       if (!mask) return nullptr;
       VipsImage* out = nullptr;
       const int r = vips_conv(in, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
       g_object_unref(mask);
       return r == 0 ? out : nullptr;
     },
     [](MagickWand* w) { return MagickEmbossImage(w, 0.0, 1.0); }},
    {"Add Gaussian Noise", {50, 1000}, NoiseIsRight,
     [](VipsImage* in) -> VipsImage* {
       VipsImage *noise = nullptr, *sum = nullptr, *out = nullptr;
       if (vips_gaussnoise(&noise, kW, kH, "sigma", std::sqrt(1000.0), "mean", 0.0, nullptr)) return nullptr;
       const int r = vips_add(in, noise, &sum, nullptr);
       g_object_unref(noise);
       if (r) return nullptr;
       const int c = vips_cast(sum, &out, VIPS_FORMAT_UCHAR, nullptr);
       g_object_unref(sum);
       return c == 0 ? out : nullptr;
     },
     [](MagickWand* w) { return MagickAddNoiseImage(w, GaussianNoise); }},
};

// Arguments: which filter, thread count (0: all).
void BM_Filter(benchmark::State& state) {
  const FilterBench& b = kBenches[state.range(0)];
  state.SetLabel(b.effect);
  tvn_bench::PreparePage();
  tvn_bench::RestoreLayer();
  const int threads = state.range(1) > 0 ? int(state.range(1)) : tvn_bench::AllThreads();
  TVN_SetThreadCount(threads);
  auto run = [&] {
    TVN_IPLImageProcess(0, b.effect, 7, b.p[0], b.p[1], b.p[2], b.p[3], b.p[4], b.p[5], 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, nullptr);
  };
  static bool checked[4] = {};
  if (!checked[state.range(0)]) {
    const std::vector<uint8_t> before = LayerNow();
    TVN_IPLUpdateSrcBuffer32();
    run();
    if (!b.check(before, LayerNow())) {
      state.SkipWithError("the effect's output is wrong");
      return;
    }
    checked[state.range(0)] = true;
  }
  // Later runs filter the last run's result: the filters' cost does not
  // depend on the picture's content.
  const double ours = tvn_bench::TimeRuns(state, run);
  const double vips = tvn_bench::VipsSeconds(threads, 2, b.vips);
  const double magick = MagickSeconds(threads, b.magick);
  state.counters["threads"] = threads;
  tvn_bench::ComparePeer(state, "vips", ours, vips);
  tvn_bench::ComparePeer(state, "magick", ours, magick);
  const std::string name = std::string("\"") + b.effect + "\", " + bench::ThreadsLabel(int(state.range(1)));
  bench::Goal(name + " vs libvips", "4000x3000 layer through TVN_IPLImageProcess", "libvips", ours, vips, 1.0);
  bench::Goal(name + " vs MagickWand", "4000x3000 layer through TVN_IPLImageProcess", "MagickWand", ours, magick,
              0.0);
  TVN_SetThreadCount(0);
  tvn_bench::RestoreLayer();
}
BENCHMARK(BM_Filter)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"filter", "threads"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
