// Dabs: TVN_DrawDabGrit of round dabs 16, 64 and 200 pixels across on a
// 2048 x 2048 page with a paint layer, in three settings:
//   - paint over (mode 32) at Alpha 100,
//   - paint over at Alpha 50,
//   - smear: colour from the blend buffer (BlendStrength 128) with remix.
// The round shape has its soft edge over half the radius.
//
// Against libmypaint, batch for batch in the same run and at the same thread
// count: mypaint_surface_draw_dab of dabs of the same diameter, hardness 0.5
// and opacity on a 2048 x 2048 fixed tiled surface, one begin/end_atomic
// pair a batch; for the smear, mypaint_surface_get_color under each dab
// before it is drawn (the colour pick-up of a smudging brush).
//
// Counters: "Mpx/s" = dab area painted per second in megapixels; "x_mypaint"
// = that rate / libmypaint's rate.
// Argument "threads": 1 = one thread (TVN_SetThreadCount(1), which the
// OpenMP loops of libmypaint follow too), 0 = all threads.
#include <benchmark/benchmark.h>
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "tolvane.h"

namespace {

constexpr int kPage = 2048;
constexpr int kMaxBrush = 256;
constexpr int kEdge = 128;           // soft edge over 128/255 of the radius
constexpr float kHardness = 0.5f;    // libmypaint's nearest setting

enum Setting { kAlpha100 = 0, kAlpha50 = 1, kSmear = 2 };

// Dabs per batch: about 1 megapixel of dab area, at least 16 dabs.
int BatchDabs(int size) { return std::max(16, (1 << 20) / (size * size)); }

// Centre of dab i of a batch: a diagonal walk that stays on the page and
// moves by a third of the dab each step, as a stroke's dabs overlap.
void DabCentre(int size, int i, int* x, int* y) {
  const int step = std::max(1, size / 3);
  const int span = kPage - size - 2;
  const int64_t t = int64_t(i) * step;
  *x = size / 2 + 1 + int(t % span);
  *y = size / 2 + 1 + int((t / span * 97 + t / 3) % span);
}

void BuildPage(int size, Setting setting) {
  static bool made = false;
  if (!made) {
    TVN_DeleteImage();
    TVN_CreateImage(nullptr, kPage, kPage, kMaxBrush, 0);
    TVN_CreateLayer(1, kPage, kPage);
    TVN_CreateLayer(2, kPage, kPage);
    TVN_SetLayer(2);
    made = true;
  }
  TVN_CreatePaintLayer(100, 100, "Normal");
  TVN_ClearPaintLayer();
  TVN_SetSize(size);
  TVN_SetTool(1.0f, 0, 0, 0, kEdge, 0, 1, setting == kSmear ? 128 : 0, 0, setting == kSmear ? 1 : 0, 0, 0, 0, "",
              "", 0);
  TVN_SetMixMode(32, 256);
  TVN_SetAlpha(setting == kAlpha50 ? 50 : 100);
  TVN_SetColor(200, 120, 40);
  if (setting == kSmear) TVN_FillBlendBuffer(0, 0, 0, 0x90);
}

// libmypaint's side of one setting: a 2048 x 2048 surface and a batch of
// the same dabs.
struct Mypaint {
  MyPaintSurface* surface;
  int size, dabs;
  Setting setting;

  Mypaint(int size_, Setting setting_) : size(size_), dabs(BatchDabs(size_)), setting(setting_) {
    surface = mypaint_fixed_tiled_surface_interface(mypaint_fixed_tiled_surface_new(kPage, kPage));
    Batch();  // every tile is touched once
  }
  ~Mypaint() { mypaint_surface_unref(surface); }
  Mypaint(const Mypaint&) = delete;
  Mypaint& operator=(const Mypaint&) = delete;

  void Batch() {
    const float radius = size * 0.5f;
    const float opaque = setting == kAlpha50 ? 0.5f : 1.0f;
    mypaint_surface_begin_atomic(surface);
    for (int i = 0; i < dabs; ++i) {
      int x, y;
      DabCentre(size, i, &x, &y);
      float r = 0.78f, g = 0.47f, b = 0.16f, a = 1.0f;
      if (setting == kSmear) {
        mypaint_surface_get_color(surface, float(x), float(y), radius, &r, &g, &b, &a);
        r = r * 0.5f + 0.5f * 0.56f, g = g * 0.5f + 0.5f * 0.56f, b = b * 0.5f + 0.5f * 0.56f;
      }
      mypaint_surface_draw_dab(surface, float(x), float(y), radius, r, g, b, opaque, kHardness, 1.0f, 1.0f, 0.0f,
                               0.0f, 0.0f);
    }
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration paints one batch with the engine (the timed part) and then
// the same batch with libmypaint, so that both see the machine in the same
// state.
void BM_DrawDabGrit(benchmark::State& state) {
  const int size = int(state.range(0));
  const Setting setting = Setting(state.range(1));
  const int threads = int(state.range(2));

  TVN_SetThreadCount(threads);
  BuildPage(size, setting);
  Mypaint peer(size, setting);
  const int dabs = BatchDabs(size);
  auto batch = [&] {
    for (int i = 0; i < dabs; ++i) {
      int x, y;
      DabCentre(size, i, &x, &y);
      TVN_DrawDabGrit(x, y, 200 << 8, 120 << 8, 40 << 8);
      TVN_DecDrawingLength();
    }
  };
  batch();  // the page's memory is touched once before timing
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    batch();
    const double t = Seconds(t0);
    state.SetIterationTime(t);
    ours += t;
    t0 = std::chrono::steady_clock::now();
    peer.Batch();
    theirs += Seconds(t0);
  }
  const double area = double(state.iterations()) * dabs * size * size;
  state.counters["Mpx/s"] = area / ours / 1e6;
  state.counters["mypaint_Mpx/s"] = area / theirs / 1e6;
  state.counters["x_mypaint"] = theirs / ours;
  state.SetLabel(setting == kAlpha100 ? "alpha 100" : setting == kAlpha50 ? "alpha 50" : "smear + remix");
}

BENCHMARK(BM_DrawDabGrit)
    ->ArgsProduct({{16, 64, 200}, {kAlpha100, kAlpha50, kSmear}, {1, 0}})
    ->ArgNames({"size", "setting", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->UseManualTime();

}  // namespace
