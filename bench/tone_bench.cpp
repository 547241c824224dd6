// Tone, colour and artistic rows through the effect dispatcher on the
// 4000 x 3000 benchmark picture, the way a host runs them (refresh the
// source buffer, TVN_IPLImageProcess, the result loaded into the layer), at
// one thread and at all threads, against the peers' same operation in the
// same run:
//  - libvips: "Histogram Equalize" / vips_hist_equal, "Gamma" / vips_gamma,
//    "Brightness and Contrast" / vips_linear (cast back to bytes),
//    "Grayscale" / vips_colourspace to B_W;
//  - MagickWand: "Motion Blur" / MagickMotionBlurImage, "Oil Paint" /
//    MagickOilPaintImage, "Surface Blur" / MagickSelectiveBlurImage.
// Peer times are the best of two runs written out to memory ("vips_ms",
// "magick_ms"); "x_vips" / "x_magick" are our time over theirs. The
// MagickWand operations are timed on a crop (their cost per pixel does not
// depend on the size; "magick_crop" is the crop's share) and scaled to the
// page. Each benchmark checks once that the layer holds the right result
// and fails the run otherwise.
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

#include "blur_picture.h"
#include "goals.h"
#include "tolvane.h"

namespace {

constexpr int kW = tvn_bench::kBlurWidth, kH = tvn_bench::kBlurHeight;
constexpr int kLayer = 2;
using Bytes = std::vector<uint8_t>;

const Bytes& Picture() { return tvn_bench::BlurPicture(); }

void ReadyPage() {
  static const char tag = 0;
  if (!bench::OwnsPage(&tag)) {
    TVN_CreateImage(nullptr, kW, kH, 64, 0);
    TVN_SetUndoLevels(1);
    TVN_CreateLayer(kLayer, kW, kH);
    TVN_SetLayerOptions(kLayer, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(kLayer);
    TVN_IPLInit(0);
    bench::OwnPage(&tag);
  }
  TVN_LoadRGBA32Layer(Picture().data(), kW * 4, kLayer, 0, 0, kW, kH, 0);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Row {
  const char* name;
  int32_t p1, p2, p3;
};

void RunRow(const Row& r) {
  TVN_IPLUpdateSrcBuffer32();
  TVN_IPLImageProcess(0, r.name, 1, r.p1, r.p2, r.p3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

// The row once on the picture, the layer read back.
Bytes RowResult(const Row& r) {
  ReadyPage();
  RunRow(r);
  Bytes out(Picture().size());
  TVN_GetRGBA32Layer(out.data(), kW * 4, kLayer);
  return out;
}

// ---- peers ------------------------------------------------------------------

using VipsOp = std::function<VipsImage*(VipsImage*)>;

double VipsBest(int threads, const VipsOp& op) {
  static const bool started = [] {
    if (VIPS_INIT("tolvane_tone_bench")) return false;
    vips_cache_set_max(0);
    return true;
  }();
  if (!started) return 0.0;
  vips_concurrency_set(threads);
  double best = 0.0;
  for (int run = 0; run < 2; ++run) {
    VipsImage* in = vips_image_new_from_memory(Picture().data(), Picture().size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    if (!in) return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    VipsImage* out = op(in);
    size_t bytes = 0;
    void* mem = out ? vips_image_write_to_memory(out, &bytes) : nullptr;
    const double t = Seconds(t0);
    g_free(mem);
    if (out) g_object_unref(out);
    g_object_unref(in);
    if (!mem) return 0.0;
    best = run == 0 ? t : std::min(best, t);
  }
  return best;
}

using MagickOp = std::function<MagickBooleanType(MagickWand*)>;

double MagickBest(int threads, int divisor, const MagickOp& op) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, MagickSizeType(threads));
  const int w = kW / divisor, h = kH / divisor;
  Bytes crop(size_t(w) * h * 4), out(crop.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(&Picture()[size_t(y) * kW * 4], size_t(w) * 4, &crop[size_t(y) * w * 4]);
  double best = 0.0;
  for (int run = 0; run < 2; ++run) {
    MagickWand* wand = NewMagickWand();
    double t = 0.0;
    if (MagickConstituteImage(wand, size_t(w), size_t(h), "RGBA", CharPixel, crop.data()) == MagickTrue) {
      const auto t0 = std::chrono::steady_clock::now();
      if (op(wand) == MagickTrue &&
          MagickExportImagePixels(wand, 0, 0, size_t(w), size_t(h), "RGBA", CharPixel, out.data()) == MagickTrue)
        t = Seconds(t0) * double(divisor) * divisor;
    }
    DestroyMagickWand(wand);
    if (t == 0.0) return 0.0;
    best = run == 0 ? t : std::min(best, t);
  }
  return best;
}

// ---- checks -------------------------------------------------------------------

// Every `step`-th pixel's colour against a formula of the picture's pixel.
bool ColourMatches(const Bytes& out, int step, const std::function<void(const uint8_t*, int*)>& expected) {
  const Bytes& in = Picture();
  for (size_t i = 0; i < in.size(); i += size_t(step) * 4) {
    int e[3];
    expected(&in[i], e);
    for (int c = 0; c < 3; ++c)
      if (std::abs(out[i + c] - e[c]) > 0) return false;
  }
  return true;
}

double MeanColour(const Bytes& b) {
  double s = 0;
  for (size_t i = 0; i < b.size(); i += 4) s += b[i] + b[i + 1] + b[i + 2];
  return s / (b.size() / 4 * 3);
}

// A filter that only moves colour around keeps the mean and changes pixels.
bool Smoothed(const Bytes& out) {
  return std::fabs(MeanColour(out) - MeanColour(Picture())) < 2.0 && out != Picture();
}

// The brightness histogram of the result is close to flat.
bool Equalised(const Bytes& out) {
  std::vector<double> hist(256, 0);
  for (size_t i = 0; i < out.size(); i += 4) hist[(out[i] + out[i + 1] + out[i + 2]) / 3] += 1;
  double cdf = 0, worst = 0;
  const double n = double(out.size() / 4);
  for (int v = 0; v < 256; ++v) {
    cdf += hist[v];
    worst = std::max(worst, std::fabs(cdf / n - (v + 1) / 256.0) - hist[v] / n);
  }
  return worst < 0.1;
}

// ---- the benchmark -------------------------------------------------------------

struct Case {
  Row row;
  std::function<bool(const Bytes&)> check;
  VipsOp vips;       // or null
  MagickOp magick;   // or null
  int magickDivisor;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {{"Histogram Equalize", 0, 1000, 0}, Equalised,
       [](VipsImage* in) -> VipsImage* {
         VipsImage* out = nullptr;
         return vips_hist_equal(in, &out, nullptr) == 0 ? out : nullptr;
       },
       nullptr, 0},
      {{"Gamma", 1000, 0, 0},
       [](const Bytes& out) {
         return ColourMatches(out, 997, [](const uint8_t* p, int* e) {
           for (int c = 0; c < 3; ++c) e[c] = int(std::lround(255.0 * std::sqrt(p[c] / 255.0)));
         });
       },
       [](VipsImage* in) -> VipsImage* {
         VipsImage *g = nullptr, *out = nullptr;
         if (vips_gamma(in, &g, "exponent", 2.0, nullptr)) return nullptr;
         const int r = vips_cast_uchar(g, &out, nullptr);
         g_object_unref(g);
         return r == 0 ? out : nullptr;
       },
       nullptr, 0},
      {{"Brightness and Contrast", 600, 700, 0},
       [](const Bytes& out) {
         return ColourMatches(out, 997, [](const uint8_t* p, int* e) {
           const double k = 1.0 / (1.0 - (70.0f * 0.02 - 1.0)), b = (60.0f * 0.02 - 1.0) * 255.0;
           for (int c = 0; c < 3; ++c) e[c] = int(std::clamp(std::lround((p[c] - 127.5) * k + 127.5 + b), 0L, 255L));
         });
       },
       [](VipsImage* in) -> VipsImage* {
         const double a[4] = {1.6666, 1.6666, 1.6666, 1}, b[4] = {-34, -34, -34, 0};
         VipsImage *l = nullptr, *out = nullptr;
         if (vips_linear(in, &l, a, b, 4, nullptr)) return nullptr;
         const int r = vips_cast_uchar(l, &out, nullptr);
         g_object_unref(l);
         return r == 0 ? out : nullptr;
       },
       nullptr, 0},
      {{"Grayscale", 0, 0, 0},
       [](const Bytes& out) {
         return ColourMatches(out, 997, [](const uint8_t* p, int* e) {
           e[0] = e[1] = e[2] = (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
         });
       },
       [](VipsImage* in) -> VipsImage* {
         VipsImage *s = nullptr, *out = nullptr;
         if (vips_copy(in, &s, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) return nullptr;
         const int r = vips_colourspace(s, &out, VIPS_INTERPRETATION_B_W, nullptr);
         g_object_unref(s);
         return r == 0 ? out : nullptr;
       },
       nullptr, 0},
      {{"Motion Blur", 750, 500, 0}, Smoothed, nullptr,
       [](MagickWand* w) { return MagickMotionBlurImage(w, 5.0, 2.5, 90.0); }, 4},
      {{"Oil Paint", 500, 150, 0},
       [](const Bytes& out) { return out != Picture(); }, nullptr,
       [](MagickWand* w) { return MagickOilPaintImage(w, 7.0); }, 8},
      {{"Surface Blur", 250, 400, 0}, Smoothed, nullptr,
       [](MagickWand* w) { return MagickSelectiveBlurImage(w, 5.0, 2.5, 0.1 * QuantumRange); }, 8},
  };
  return cases;
}

void BM_ToneRow(benchmark::State& state) {
  const Case& c = Cases()[size_t(state.range(0))];
  TVN_SetThreadCount(0);
  const int threads = state.range(1) > 0 ? int(state.range(1)) : TVN_GetThreadCount();
  TVN_SetThreadCount(threads);
  state.SetLabel(c.row.name);
  static std::vector<bool> checked(Cases().size(), false);
  if (!checked[size_t(state.range(0))]) {
    if (!c.check(RowResult(c.row))) {
      state.SkipWithError((std::string(c.row.name) + ": wrong result").c_str());
      return;
    }
    checked[size_t(state.range(0))] = true;
  }
  ReadyPage();
  RunRow(c.row);  // untimed: first touch of the buffers
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    RunRow(c.row);
    benchmark::ClobberMemory();
  }
  const double ours = Seconds(t0) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["threads"] = threads;
  const std::string name = std::string("\"") + c.row.name + "\", " + bench::ThreadsLabel(int(state.range(1)));
  const std::string workload = "4000x3000 layer through TVN_IPLImageProcess";
  if (c.vips) {
    const double v = VipsBest(threads, c.vips);
    state.counters["vips_ms"] = v * 1e3;
    state.counters["x_vips"] = v > 0 ? ours / v : 0.0;
    bench::Goal(name + " vs libvips", workload, "libvips", ours, v, 1.0);
  }
  if (c.magick) {
    const double m = MagickBest(threads, c.magickDivisor, c.magick);
    state.counters["magick_ms"] = m * 1e3;
    state.counters["x_magick"] = m > 0 ? ours / m : 0.0;
    state.counters["magick_crop"] = 1.0 / (c.magickDivisor * c.magickDivisor);
    // Where libvips has no such operation the goal is ten times MagickWand's speed.
    bench::Goal(name + " vs MagickWand", workload, "MagickWand", ours, m, c.vips ? 0.0 : 0.1);
  }
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_ToneRow)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}})
    ->ArgNames({"row", "threads"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
