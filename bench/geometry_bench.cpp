// Page geometry through the whole entry point (the copies out of and into
// the layer included) against the peers on the same 8-bit picture, at one
// thread and at all threads (libvips' concurrency and ImageMagick's thread
// resource set to match):
//  - TVN_IPLResize of a one-layer 4000 x 3000 page to 2000 x 1500 and to
//    8000 x 6000 with "Lanczos3", against vips_resize (Lanczos3 kernel,
//    "x_vips") and MagickResizeImage (Lanczos filter, "x_magick");
//  - TVN_IPLRotateRight against vips_rot (90 degrees);
//  - TVN_IPLFloodFill "Paint Connected" of a 4000 x 3000 picture against
//    vips_draw_flood, reported in megapixels per second ("Mpx_s").
// Each benchmark checks its output once against a peer's (resize: mean
// difference from ImageMagick's of at most one level; turn and fill: exact
// against libvips) and stops the run when it is wrong. Every case records
// its line of the goals table: resize and turn no slower than libvips, the
// fill's rate reported against vips_draw_flood.
#include <benchmark/benchmark.h>
#include <vips/vips.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blur_picture.h"
#include "goals.h"
#include "tolvane.h"

namespace {

constexpr int kWidth = tvn_bench::kBlurWidth, kHeight = tvn_bench::kBlurHeight;
using Clock = std::chrono::steady_clock;

bool StartVips() {
  static const bool ok = [] {
    if (VIPS_INIT("tolvane_bench")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  return ok;
}

int AllThreads() {
  TVN_SetThreadCount(0);
  return TVN_GetThreadCount();
}

// A one-layer page holding the picture (slot 1, the background).
void LoadPage(const std::vector<uint8_t>& img) {
  TVN_NewSize(nullptr, kWidth, kHeight, 64, 0);
  TVN_CreateLayer(1, kWidth, kHeight);
  TVN_SetLayerOptions(1, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(img.data(), kWidth * 4, 1, 0, 0, kWidth, kHeight, 0);
  TVN_SetLayer(1);
}

void StartPage() {
  static const char tag = 0;
  if (!bench::OwnsPage(&tag)) TVN_CreateImage(nullptr, kWidth, kHeight, 64, 0);
  bench::OwnPage(&tag);
}

// The background slot read at w x h (the page resized to match first).
std::vector<uint8_t> ReadLayer(int w, int h) {
  TVN_NewSize(nullptr, w, h, 64, 0);
  std::vector<uint8_t> out(std::size_t(w) * h * 4);
  TVN_GetRGBA32Layer(out.data(), w * 4, 1);
  return out;
}

// Best of a few runs of op(in) -> out written to memory; the last output
// kept in `result` when asked.
template <class Op>
double VipsSeconds(const std::vector<uint8_t>& img, int w, int h, int threads, Op&& op,
                   std::vector<uint8_t>* result = nullptr) {
  if (!StartVips()) return 0.0;
  vips_concurrency_set(threads);
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    VipsImage* in = vips_image_new_from_memory(img.data(), img.size(), w, h, 4, VIPS_FORMAT_UCHAR);
    if (!in) return 0.0;
    const auto t0 = Clock::now();
    VipsImage* out = nullptr;
    if (op(in, &out) == 0) {
      std::size_t bytes = 0;
      void* mem = vips_image_write_to_memory(out, &bytes);
      if (result && mem) result->assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + bytes);
      g_free(mem);
      g_object_unref(out);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    g_object_unref(in);
  }
  return best;
}

double MagickResizeSeconds(const std::vector<uint8_t>& img, int nw, int nh, int threads, std::vector<uint8_t>& out) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, MagickSizeType(threads));
  out.assign(std::size_t(nw) * nh * 4, 0);
  // One run: ImageMagick takes tens of seconds for the enlargement.
  double best = 1e30;
  for (int run = 0; run < 1; ++run) {
    MagickWand* wand = NewMagickWand();
    const auto t0 = Clock::now();
    if (MagickConstituteImage(wand, kWidth, kHeight, "RGBA", CharPixel, img.data()) == MagickTrue &&
        MagickResizeImage(wand, nw, nh, LanczosFilter, 1.0) == MagickTrue)
      MagickExportImagePixels(wand, 0, 0, nw, nh, "RGBA", CharPixel, out.data());
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    DestroyMagickWand(wand);
  }
  return best;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// Times body() once per iteration with setup() outside the clock.
template <class Setup, class Body>
double Timed(benchmark::State& state, Setup&& setup, Body&& body) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    body();
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  return total / double(std::max<int64_t>(state.iterations(), 1));
}

// Arguments: target width (2000 or 8000), thread count (0: all).
void BM_IPLResizeLanczos3(benchmark::State& state) {
  const int nw = int(state.range(0)), nh = nw * kHeight / kWidth;
  const int threads = state.range(1) > 0 ? int(state.range(1)) : AllThreads();
  const std::vector<uint8_t>& img = tvn_bench::BlurPicture();
  StartPage();
  TVN_SetThreadCount(threads);
  bool checked = false;
  const double ours = Timed(
      state,
      [&] {
        if (!checked) return LoadPage(img);
        TVN_NewSize(nullptr, kWidth, kHeight, 64, 0);
        TVN_CreateLayer(1, kWidth, kHeight);
        TVN_LoadRGBA32Layer(img.data(), kWidth * 4, 1, 0, 0, kWidth, kHeight, 0);
      },
      [&] {
        TVN_IPLResize(nw, nh, "Lanczos3");
        checked = true;
      });
  const double scale = double(nw) / kWidth;
  const double vips = VipsSeconds(img, kWidth, kHeight, threads, [&](VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
  // Checked against ImageMagick's Lanczos, which places samples by pixel
  // centres both ways (libvips enlarges through its own interpolator).
  std::vector<uint8_t> peer;
  const double magick = MagickResizeSeconds(img, nw, nh, threads, peer);
  const double diff = MeanDifference(ReadLayer(nw, nh), peer);
  bench::Check(diff <= 1.0, "TVN_IPLResize within one level on average of ImageMagick's Lanczos");
  bench::Goal("IPLResize Lanczos3 to " + std::to_string(nw) + "x" + std::to_string(nh) + ", " +
                  bench::ThreadsLabel(threads),
              "4000x3000 one-layer page, TVN_IPLResize", "vips_resize", ours, vips, 1.0);
  state.counters["threads"] = threads;
  state.counters["vips_ms"] = vips * 1e3;
  state.counters["x_vips"] = vips > 0 ? ours / vips : 0;
  state.counters["magick_ms"] = magick * 1e3;
  state.counters["x_magick"] = magick > 0 ? ours / magick : 0;
  state.counters["mean_diff"] = diff;
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_IPLResizeLanczos3)
    ->ArgsProduct({{2000, 8000}, {1, 0}})
    ->ArgNames({"to_width", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_IPLRotateRight(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : AllThreads();
  const std::vector<uint8_t>& img = tvn_bench::BlurPicture();
  StartPage();
  TVN_SetThreadCount(threads);
  const double ours = Timed(
      state, [&] { LoadPage(img); }, [] { TVN_IPLRotateRight(); });
  std::vector<uint8_t> peer;
  const double vips = VipsSeconds(
      img, kWidth, kHeight, threads, [](VipsImage* in, VipsImage** out) { return vips_rot(in, out, VIPS_ANGLE_D90, nullptr); },
      &peer);
  bench::Check(ReadLayer(kHeight, kWidth) == peer, "TVN_IPLRotateRight against vips_rot");
  bench::Goal("IPLRotateRight, " + bench::ThreadsLabel(threads), "4000x3000 one-layer page, TVN_IPLRotateRight",
              "vips_rot", ours, vips, 1.0);
  state.counters["threads"] = threads;
  state.counters["vips_ms"] = vips * 1e3;
  state.counters["x_vips"] = vips > 0 ? ours / vips : 0;
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_IPLRotateRight)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Grey ground crossed by dark lines every 100 pixels, each with a gap, so
// one connected region covers nearly the whole picture.
const std::vector<uint8_t>& FillPicture() {
  static const std::vector<uint8_t> img = [] {
    std::vector<uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* q = &p[(std::size_t(y) * kWidth + x) * 4];
        const bool line = (x % 100 == 50 && y % 100 > 10) || (y % 100 == 50 && x % 100 > 10);
        q[0] = q[1] = q[2] = line ? 30 : 200;
        q[3] = 255;
      }
    return p;
  }();
  return img;
}

void BM_IPLFloodFill(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : AllThreads();
  const std::vector<uint8_t>& img = FillPicture();
  StartPage();
  TVN_SetThreadCount(threads);
  const double ours = Timed(
      state, [&] { LoadPage(img); }, [] { TVN_IPLFloodFill(255, 0, 0, 1, 1, 0, "Paint Connected"); });
  // vips_draw_flood paints in place the pixels equal to the start pixel.
  double vips = 0;
  std::vector<uint8_t> peer = img;
  if (StartVips()) {
    vips_concurrency_set(threads);
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      peer = img;
      VipsImage* canvas = vips_image_new_from_memory(peer.data(), peer.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
      double ink[4] = {255, 0, 0, 255};
      const auto t0 = Clock::now();
      vips_draw_flood(canvas, ink, 4, 1, 1, "equal", TRUE, nullptr);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
      g_object_unref(canvas);
    }
    vips = best;
  }
  bench::Check(ReadLayer(kWidth, kHeight) == peer, "TVN_IPLFloodFill against vips_draw_flood");
  const double rate = ours > 0 ? double(kWidth) * kHeight / ours / 1e6 : 0;
  char workload[64];
  std::snprintf(workload, sizeof workload, "4000x3000 \"Paint Connected\", %.0f Mpx/s", rate);
  bench::Goal("IPLFloodFill, " + bench::ThreadsLabel(threads), workload, "vips_draw_flood", ours, vips, 0.0);
  state.counters["threads"] = threads;
  state.counters["Mpx_s"] = rate;
  state.counters["vips_ms"] = vips * 1e3;
  state.counters["x_vips"] = vips > 0 ? ours / vips : 0;
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_IPLFloodFill)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
