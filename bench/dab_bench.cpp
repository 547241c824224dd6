// Dabs: TVN_DrawDabGrit of round dabs 16, 64 and 200 pixels across on a
// 2048 x 2048 page with a paint layer, in three settings:
//   - paint over (mode 32) at Alpha 100,
//   - paint over at Alpha 50,
//   - smear: colour from the blend buffer (BlendStrength 128) with remix,
//   - erase (TVN_SetEraseModeOn before each dab) of a painted layer,
//   - multiply (mode 33) and screen (mode 34, an effect mode).
// The round shape has its soft edge over half the radius.
//
// Against libmypaint, batch for batch in the same run and at the same thread
// count: mypaint_surface_draw_dab of dabs of the same diameter, hardness 0.5
// and opacity on a 2048 x 2048 fixed tiled surface, one begin/end_atomic
// pair a batch; for the smear, mypaint_surface_get_color under each dab
// before it is drawn (the colour pick-up of a smudging brush); for the
// erase, its eraser dabs (alpha_eraser 0). libmypaint has no multiply or
// screen dab: those settings are measured against its normal dab of the
// same size, the work a painter would otherwise wait for.
//
// Counters: "Mpx/s" = dab area painted per second in megapixels; "x_mypaint"
// = that rate / libmypaint's rate.
// Argument "threads": 1 = one thread (TVN_SetThreadCount(1), which the
// OpenMP loops of libmypaint follow too), 0 = all threads.
// Goals: at least 4x libmypaint's rate on one thread, 2x on all threads.
//
// BM_DrawDabGritBusy paints the same batches while one busy thread per
// processor competes for the machine, alternating one-thread and
// all-threads batches; "x_one_thread" = all-threads time / one-thread time
// (goal: at most 1, the team never makes a dab slower than painting it on
// the calling thread alone).
//
// Before timing, each case checks that a batch on the team leaves exactly
// the paint layer a one-thread batch leaves, and that it painted.
#include <benchmark/benchmark.h>
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "goals.h"
#include "tolvane.h"

namespace {

constexpr int kPage = 2048;
constexpr int kMaxBrush = 256;
constexpr int kEdge = 128;           // soft edge over 128/255 of the radius
constexpr float kHardness = 0.5f;    // libmypaint's nearest setting

enum Setting { kAlpha100 = 0, kAlpha50 = 1, kSmear = 2, kErase = 3, kMultiply = 4, kScreen = 5 };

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

void PaintBatch(int size, Setting setting);

void BuildPage(int size, Setting setting) {
  static const char tag = 0;
  if (!bench::OwnsPage(&tag)) {
    TVN_DeleteImage();
    TVN_CreateImage(nullptr, kPage, kPage, kMaxBrush, 0);
    TVN_CreateLayer(1, kPage, kPage);
    TVN_CreateLayer(2, kPage, kPage);
    TVN_SetLayer(2);
    bench::OwnPage(&tag);
  }
  TVN_CreatePaintLayer(100, 100, "Normal");
  TVN_ClearPaintLayer();
  TVN_SetSize(size);
  TVN_SetTool(1.0f, 0, 0, 0, kEdge, 0, 1, setting == kSmear ? 128 : 0, 0, setting == kSmear ? 1 : 0, 0, 0, 0, "",
              "", 0);
  TVN_SetMixMode(setting == kMultiply ? 33 : setting == kScreen ? 34 : 32, 256);
  TVN_SetAlpha(setting == kAlpha50 ? 50 : 100);
  TVN_SetColor(200, 120, 40);
  if (setting == kSmear) TVN_FillBlendBuffer(0, 0, 0, 0x90);
  if (setting == kErase) PaintBatch(size, kAlpha100);  // something to erase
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
      mypaint_surface_draw_dab(surface, float(x), float(y), radius, r, g, b, opaque, kHardness,
                               setting == kErase ? 0.0f : 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    }
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void PaintBatch(int size, Setting setting) {
  const int dabs = BatchDabs(size);
  for (int i = 0; i < dabs; ++i) {
    int x, y;
    DabCentre(size, i, &x, &y);
    if (setting == kErase) TVN_SetEraseModeOn();  // for one dab
    TVN_DrawDabGrit(x, y, 200 << 8, 120 << 8, 40 << 8);
    TVN_DecDrawingLength();
  }
}

uint64_t PaintLayerSum() {
  const LayerRecord& P = tvn::PaintLayer;
  uint64_t s = 0;
  for (int64_t y = 0; y < P.height; ++y) {
    const uint16_t* row = P.pixels + y * P.stride;
    for (int64_t i = 0; i < int64_t(P.width) * 4; ++i) s = s * 0x9E3779B1u + row[i];
  }
  return s;
}

// One batch from a fresh page at one thread and at `threads`: the paint
// layers must agree, and the batch must have painted.
void CheckBatch(int size, Setting setting, int threads) {
  TVN_SetThreadCount(1);
  BuildPage(size, setting);
  const uint64_t empty = PaintLayerSum();
  PaintBatch(size, setting);
  const uint64_t one = PaintLayerSum();
  TVN_SetThreadCount(threads);
  BuildPage(size, setting);
  PaintBatch(size, setting);
  const std::string what = "dab batch of size " + std::to_string(size);
  bench::Check(one != empty, what + " paints");
  bench::Check(PaintLayerSum() == one, what + " on the team against one thread");
}

std::string SettingName(Setting setting) {
  static const char* const names[] = {"alpha 100", "alpha 50", "smear + remix", "erase", "multiply", "screen"};
  return names[setting];
}

// Each iteration paints one batch with the engine (the timed part) and then
// the same batch with libmypaint, so that both see the machine in the same
// state.
void BM_DrawDabGrit(benchmark::State& state) {
  const int size = int(state.range(0));
  const Setting setting = Setting(state.range(1));
  const int threads = int(state.range(2));

  CheckBatch(size, setting, threads);
  TVN_SetThreadCount(threads);
  BuildPage(size, setting);
  Mypaint peer(size, setting);
  const int dabs = BatchDabs(size);
  auto batch = [&] { PaintBatch(size, setting); };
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
  state.SetLabel(SettingName(setting));
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  const bool sameMode = setting != kMultiply && setting != kScreen;
  bench::Goal("dab " + std::to_string(size) + " " + SettingName(setting) + ", " + bench::ThreadsLabel(threads),
              std::to_string(dabs) + " dabs of " + std::to_string(size) + " px",
              sameMode ? "libmypaint" : "libmypaint normal dab", ours / n, theirs / n,
              threads == 1 ? 0.25 : 0.5);
  TVN_SetThreadCount(0);
}

BENCHMARK(BM_DrawDabGrit)
    ->ArgsProduct({{16, 64, 200}, {kAlpha100, kAlpha50, kSmear, kErase, kMultiply, kScreen}, {1, 0}})
    ->ArgNames({"size", "setting", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->UseManualTime();

// One spinning thread per processor for as long as it lives.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
        benchmark::DoNotOptimize(x);
      });
  }
  ~BusyMachine() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_DrawDabGritBusy(benchmark::State& state) {
  const int size = int(state.range(0));
  CheckBatch(size, kAlpha100, 0);
  BuildPage(size, kAlpha100);
  PaintBatch(size, kAlpha100);
  BusyMachine busy;
  double one = 0, all = 0;
  // Each thread count paints an untimed batch first: starting a team's
  // threads is the host's one-time cost, not the dabs'. The two take turns
  // at going first: the scheduler favours a thread that has just slept
  // (setting the thread count joins the workers), so a fixed order would
  // hand whichever comes first an advantage that has nothing to do with the
  // dabs.
  auto timed = [&](int threads) {
    TVN_SetThreadCount(threads);
    PaintBatch(size, kAlpha100);
    const auto t0 = std::chrono::steady_clock::now();
    PaintBatch(size, kAlpha100);
    return Seconds(t0);
  };
  bool oneFirst = true;
  for (auto _ : state) {
    double t1, tAll;
    if (oneFirst) {
      t1 = timed(1);
      tAll = timed(0);
    } else {
      tAll = timed(0);
      t1 = timed(1);
    }
    oneFirst = !oneFirst;
    one += t1;
    all += tAll;
    state.SetIterationTime(tAll);
  }
  TVN_SetThreadCount(0);
  state.counters["x_one_thread"] = all / one;
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  bench::Goal("dab " + std::to_string(size) + " on a busy machine, all threads",
              std::to_string(BatchDabs(size)) + " dabs, a busy thread a core", "engine on 1 thread", all / n, one / n,
              1.0);
}

BENCHMARK(BM_DrawDabGritBusy)
    ->Arg(16)
    ->Arg(64)
    ->Arg(200)
    ->ArgName("size")
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->UseManualTime();

}  // namespace
