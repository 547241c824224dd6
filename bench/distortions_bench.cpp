// Distortions on the 4000 x 3000 page, one thread and all threads
// (TVN_SetThreadCount, vips_concurrency_set, ImageMagick's thread resource):
//  - "Twirl" (one twirl over the page, alpha carried: two script runs)
//    and "Ripple" (the transform engine) through TVN_IPLImageProcess;
//  - libvips vips_mapim sampling the same picture bilinearly through the
//    same coordinate map, computed beforehand and not timed ("x_vips": the
//    sampling cost a libvips user pays once the map exists);
//  - ImageMagick's swirl and wave on the same picture ("x_magick"; similar
//    distortions, not the same maps).
// Each benchmark checks once that the effect moved the pixels it should and
// left alone those it should not.
#include <benchmark/benchmark.h>
#include <vips/vips.h>
#include <wand/MagickWand.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effect_page.h"
#include "goals.h"
#include "tolvane.h"

namespace {

using tvn_bench::AllThreads;
using tvn_bench::kBlurHeight;
using tvn_bench::kBlurWidth;
using tvn_bench::PreparePage;
using tvn_bench::RestoreLayer;
using tvn_bench::TimeRuns;
using tvn_bench::VipsSeconds;

constexpr int W = kBlurWidth, H = kBlurHeight;
constexpr double kPi = 3.14159265358979323846;

// The source position of every output pixel (x, y per pixel, pixel centres
// at whole numbers), from `map`.
template <class Map>
std::vector<float> CoordinateMap(Map map) {
  std::vector<float> xy(size_t(W) * H * 2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double sx, sy;
      map(x, y, sx, sy);
      xy[(size_t(y) * W + x) * 2] = float(sx);
      xy[(size_t(y) * W + x) * 2 + 1] = float(sy);
    }
  return xy;
}

double VipsMapSeconds(int threads, const std::vector<float>& xy) {
  if (!tvn_bench::StartVips()) return 0.0;
  VipsImage* index = vips_image_new_from_memory(xy.data(), xy.size() * sizeof(float), W, H, 2, VIPS_FORMAT_FLOAT);
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  double t = 0.0;
  if (index && bilinear)
    t = VipsSeconds(threads, 2, [&](VipsImage* in) -> VipsImage* {
      VipsImage* out = nullptr;
      return vips_mapim(in, &out, index, "interpolate", bilinear, nullptr) == 0 ? out : nullptr;
    });
  if (bilinear) g_object_unref(bilinear);
  if (index) g_object_unref(index);
  return t;
}

// ImageMagick's own distortion on the whole picture, best of two; 0 when it
// fails.
double MagickSeconds(int threads, bool (*op)(MagickWand*)) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, MagickSizeType(threads));
  const std::vector<uint8_t>& img = tvn_bench::Picture();
  std::vector<uint8_t> out(img.size());
  double best = 0.0;
  for (int run = 0; run < 2; ++run) {
    MagickWand* wand = NewMagickWand();
    if (MagickConstituteImage(wand, W, H, "RGBA", CharPixel, img.data()) != MagickTrue) {
      DestroyMagickWand(wand);
      return 0.0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = op(wand) && MagickExportImagePixels(wand, 0, 0, W, H, "RGBA", CharPixel, out.data()) == MagickTrue;
    const double t = tvn_bench::Since(t0);
    DestroyMagickWand(wand);
    if (!ok) return 0.0;
    best = run == 0 ? t : std::min(best, t);
  }
  return best;
}

// The layer after the run against the picture: pixel `moved` must differ,
// pixel `kept` must not.
bool MovedAndKept(int mx, int my, int kx, int ky) {
  std::vector<uint8_t> out(size_t(W) * H * 4);
  TVN_GetRGBA32(out.data(), W * 4);
  const std::vector<uint8_t>& img = tvn_bench::Picture();
  auto px = [](const std::vector<uint8_t>& v, int x, int y) { return &v[(size_t(y) * W + x) * 4]; };
  return std::memcmp(px(out, mx, my), px(img, mx, my), 4) != 0 && std::memcmp(px(out, kx, ky), px(img, kx, ky), 4) == 0;
}

// The counters and the goal lines: the distortion against vips_mapim of the
// same map (the goal), and against ImageMagick's similar distortion (a
// report: not the same map).
// The page at the case's thread count; the row run once and checked (it
// moves the pixel at (mx, my) and keeps the corner), then timed on the
// restored layer: a distorted layer costs the same to distort again.
template <class Run>
double CheckedRuns(benchmark::State& state, int threads, Run run, int mx, int my, const char* what) {
  PreparePage();
  RestoreLayer();
  TVN_SetThreadCount(threads);
  run();
  bench::Check(MovedAndKept(mx, my, 5, 5), what);
  RestoreLayer();
  return TimeRuns(state, run);
}

void Finish(benchmark::State& state, const char* name, const char* magickName, int threads, double ours, double vips,
            double magick) {
  state.counters["threads"] = threads;
  state.counters["mpix_per_s"] = ours > 0 ? double(W) * H / ours * 1e-6 : 0.0;
  tvn_bench::ComparePeer(state, "vips", ours, vips);
  tvn_bench::ComparePeer(state, "magick", ours, magick);
  const std::string label = std::string("\"") + name + "\", " + bench::ThreadsLabel(threads);
  bench::Goal(label, "4000x3000 layer through TVN_IPLImageProcess", "vips_mapim, same map", ours, vips, 1.0);
  bench::Goal(label + " vs " + magickName, "4000x3000 RGBA, a similar distortion", magickName, ours, magick, 0.0);
  TVN_SetThreadCount(0);
}

// "Twirl" with p1 800 (216 degrees at the centre), one twirl across and
// down: the map of effect 6 for one cell over the page.
void BM_Twirl(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : AllThreads();
  const double ours = CheckedRuns(
      state, threads,
      [] { TVN_IPLImageProcess(0, "Twirl", 1, 800, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); },
      W / 2 + 300, H / 2 + 200, "\"Twirl\" moves the middle and keeps the corners");
  const double angle = (800 * 0.1 * 7.2 - 360) * kPi / 180.0;
  const double ox = W * 0.5 - 0.5, oy = H * 0.5 - 0.5, radius = 0.5 * std::min(W, H);
  const std::vector<float> xy = CoordinateMap([&](int x, int y, double& sx, double& sy) {
    const double dx = x - ox, dy = y - oy, r = std::sqrt(dx * dx + dy * dy) / radius;
    if (r >= 1.0) {
      sx = x, sy = y;
      return;
    }
    const double a = angle * (1 - r) * (1 - r), c = std::cos(a), s = std::sin(a);
    sx = ox + c * dx + s * dy;
    sy = oy + c * dy - s * dx;
  });
  Finish(state, "Twirl", "MagickSwirlImage", threads, ours, VipsMapSeconds(threads, xy),
         MagickSeconds(threads, [](MagickWand* w) { return MagickSwirlImage(w, 216.0) == MagickTrue; }));
}
BENCHMARK(BM_Twirl)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Ripple" with radius max(W, H) / 2, amplitude 20 and wavelength 40 pixels
// around the centre: the transform engine's ripple map.
void BM_Ripple(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : AllThreads();
  // The corners lie outside the radius (2000 pixels).
  const double ours = CheckedRuns(
      state, threads,
      [] { TVN_IPLImageProcess(0, "Ripple", 1, 500, 200, 400, 500, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); },
      W / 2 + 333, H / 2 + 77, "\"Ripple\" moves the middle and keeps the corners");
  const double radius = std::max(W, H) / 2, cx = W / 2.0, cy = H / 2.0;
  const std::vector<float> xy = CoordinateMap([&](int x, int y, double& sx, double& sy) {
    double px = x + 0.5, py = y + 0.5;
    const double dx = px - cx, dy = py - cy, r = std::hypot(dx, dy);
    if (r > 0 && r < radius) {
      const double shift = 20.0 * std::sin(2 * kPi * r / 40.0);
      px += dx / r * shift;
      py += dy / r * shift;
    }
    sx = px - 0.5, sy = py - 0.5;
  });
  Finish(state, "Ripple", "MagickWaveImage", threads, ours, VipsMapSeconds(threads, xy),
         MagickSeconds(threads, [](MagickWand* w) { return MagickWaveImage(w, 20.0, 40.0) == MagickTrue; }));
}
BENCHMARK(BM_Ripple)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
