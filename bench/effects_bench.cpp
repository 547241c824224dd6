// The blur effects through the effect dispatcher, the way a host runs them:
// refresh the source buffer, TVN_IPLImageProcess, the result loaded into a
// 4000 x 3000 layer. Everything the effect does counts (reading the 16-bit
// layer into 8 bits, premultiplying, the blur, unpremultiplying, the masked
// load back into the layer).
//
// Peers, on the same 8-bit RGBA picture and at the same thread count
// (TVN_SetThreadCount, vips_concurrency_set, ImageMagick's thread resource):
//  - "Gaussian Blur" against vips_gaussblur ("x_vips") and ImageMagick's
//    MagickGaussianBlurImage ("x_magick");
//  - "Box Blur" of radius 10 against libvips doing the same filter: three
//    rounds of a 21-tap box across and down (vips_convsep with a ones mask),
//    as the effect blurs three times ("x_vips"), and against one such round,
//    a single 21 x 21 box ("x_vips_one", time "vips_one_ms").
// The peers' times are the best of a few runs, written out to memory so that
// every pixel is computed, and are shown as "vips_ms" / "magick_ms".
//
// ImageMagick's Gaussian blur convolves with the full square kernel, so its
// cost grows with sigma squared: on the whole page it would run for minutes
// at sigma 30. It is timed on a crop of the picture (the cost per pixel does
// not depend on the image size) and scaled to the page's pixel count;
// "magick_crop" gives the crop's share of the page.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <vips/vips.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "goals.h"
#include "tolvane.h"
#include "blur_picture.h"
#include "effect_page.h"

namespace {

constexpr int kWidth = tvn_bench::kBlurWidth, kHeight = tvn_bench::kBlurHeight;

using tvn_bench::AllThreads;
using tvn_bench::Picture;
using tvn_bench::PreparePage;
using tvn_bench::RestoreLayer;
using tvn_bench::Since;
using tvn_bench::StartVips;
using tvn_bench::TimeRuns;
using tvn_bench::VipsSeconds;

// The picture's top-left w x h pixels, rows packed.
std::vector<uint8_t> Crop(int w, int h) {
  std::vector<uint8_t> out(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(&Picture()[std::size_t(y) * kWidth * 4], std::size_t(w) * 4, &out[std::size_t(y) * w * 4]);
  return out;
}

// MagickGaussianBlurImage on a crop of the picture that keeps one run short,
// scaled to the page's pixels; seconds, 0 on failure. `share` gets the crop's
// share of the page.
double MagickSeconds(double sigma, int threads, double& share) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, MagickSizeType(threads));
  const int divisor = sigma <= 3 ? 4 : (sigma <= 12 ? 8 : 16);
  const int w = kWidth / divisor, h = kHeight / divisor;
  share = 1.0 / (double(divisor) * divisor);
  const std::vector<uint8_t> crop = Crop(w, h);
  std::vector<uint8_t> out(crop.size());
  MagickWand* wand = NewMagickWand();
  if (!wand) return 0.0;
  double seconds = 0.0;
  if (MagickConstituteImage(wand, size_t(w), size_t(h), "RGBA", CharPixel, crop.data()) == MagickTrue) {
    const auto t0 = std::chrono::steady_clock::now();
    if (MagickGaussianBlurImage(wand, 0.0, sigma) == MagickTrue &&
        MagickExportImagePixels(wand, 0, 0, size_t(w), size_t(h), "RGBA", CharPixel, out.data()) == MagickTrue)
      seconds = Since(t0) / share;
  }
  DestroyMagickWand(wand);
  return seconds;
}

// Arguments: sigma, thread count (0: all). p1 is chosen so that the effect's
// sigma (p1 / 10 * 0.4 + 0.6) is the one named.
void BM_EffectGaussianBlur(benchmark::State& state) {
  PreparePage();
  RestoreLayer();
  const double sigma = double(state.range(0));
  const int32_t p1 = int32_t((sigma - 0.6) / 0.4 * 10.0 + 0.5);
  const int threads = state.range(1) > 0 ? int(state.range(1)) : AllThreads();
  TVN_SetThreadCount(threads);
  const double ours = TimeRuns(state, [&] {
    TVN_IPLImageProcess(0, "Gaussian Blur", 1, p1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  });
  const double vips = VipsSeconds(threads, 2, [&](VipsImage* in) -> VipsImage* {
    VipsImage* out = nullptr;
    return vips_gaussblur(in, &out, sigma, nullptr) == 0 ? out : nullptr;
  });
  double share = 0.0;
  const double magick = MagickSeconds(sigma, threads, share);
  state.counters["threads"] = threads;
  tvn_bench::ComparePeer(state, "vips", ours, vips);
  tvn_bench::ComparePeer(state, "magick", ours, magick);
  state.counters["magick_crop"] = share;
  bench::Goal("\"Gaussian Blur\" sigma " + std::to_string(int(sigma)) + ", " + bench::ThreadsLabel(threads),
              "4000x3000 layer through TVN_IPLImageProcess", "vips_gaussblur", ours, vips, 1.0);
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_EffectGaussianBlur)
    ->ArgsProduct({{2, 10, 30}, {1, 0}})
    ->ArgNames({"sigma", "threads"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: box radius, thread count (0: all). The effect's radius is
// trunc(p1 / 1000 * 100 + 1).
void BM_EffectBoxBlur(benchmark::State& state) {
  PreparePage();
  RestoreLayer();
  const int radius = int(state.range(0));
  const int32_t p1 = (radius - 1) * 10 + 5;  // halfway to the next radius: no rounding at the edge
  const int threads = state.range(1) > 0 ? int(state.range(1)) : AllThreads();
  TVN_SetThreadCount(threads);
  const double ours = TimeRuns(state, [&] {
    TVN_IPLImageProcess(0, "Box Blur", 1, p1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  });
  VipsImage* mask = StartVips() ? vips_image_new_matrix(2 * radius + 1, 1) : nullptr;
  if (mask) {
    for (int i = 0; i < 2 * radius + 1; ++i) *VIPS_MATRIX(mask, i, 0) = 1.0;
    vips_image_set_double(mask, "scale", double(2 * radius + 1));
    vips_image_set_double(mask, "offset", 0.0);
  }
  // `rounds` rounds, each across and down, integer arithmetic on 8 bits.
  auto boxes = [&](int rounds) {
    return !mask ? 0.0 : VipsSeconds(threads, 2, [&](VipsImage* in) -> VipsImage* {
      VipsImage* a = in;
      g_object_ref(a);
      for (int round = 0; round < rounds; ++round) {
        VipsImage* b = nullptr;
        const int r = vips_convsep(a, &b, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
        g_object_unref(a);
        if (r) return nullptr;
        a = b;
      }
      return a;
    });
  };
  const double vips = boxes(3), vipsOne = boxes(1);
  if (mask) g_object_unref(mask);
  state.counters["threads"] = threads;
  tvn_bench::ComparePeer(state, "vips", ours, vips);
  tvn_bench::ComparePeer(state, "vips_one", ours, vipsOne);
  bench::Goal("\"Box Blur\" radius 10, " + bench::ThreadsLabel(threads),
              "4000x3000 layer, three rounds", "one vips 21x21 box", ours, vipsOne, 1.5);
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_EffectBoxBlur)
    ->ArgsProduct({{10}, {1, 0}})
    ->ArgNames({"radius", "threads"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
