// The page view and the compositor on a 1920 x 1080 page with an opaque
// background and nine visible layers (Normal, Multiply, Screen, Overlay,
// Soft Light, Darken, HSL Color, Alpha Normal, and Normal under a layer
// mask), each about half partly transparent, a quarter opaque and a quarter
// empty, in runs as strokes leave them.
//
// Against, in the same run and at the same thread count:
//  - libvips: vips_composite of the same ten 16-bit layers (RGB16, OVER, and
//    MULTIPLY for the Multiply layer), written to memory so that the pixels
//    are computed; "x_vips" = our time / its time;
//  - a plain read of the same layer bytes (sum of 64-bit words);
//    "x_read" = our time / the read's time;
//  - pixman: pixman_image_composite32 of the same ten layers converted to
//    its 128-bit float format (its float compositing path; OVER, and
//    MULTIPLY for the Multiply layer, or OVER throughout), on one thread, or
//    in one band of rows a thread on all threads; "x_pixman" = our time /
//    pixman's OVER time.
// The reduced and enlarged views composite fewer page pixels than the page
// has; their x_vips and x_read are still to the whole-page composite and
// read, and "x_px_1to1" is their time per composited page pixel over the
// 1:1 view's (1.0 = cost exactly proportional to the pixels composited).
// The paint-layer merge of a 512 x 512 stroke is compared with vips_composite
// of the same two 512 x 512 images and with a read of their bytes.
//
// Argument "threads": 1 = one thread (TVN_SetThreadCount(1),
// vips_concurrency_set(1)), 0 = all threads.
//
// BM_RenderEveryMode renders the same stack with its nine upper layers all
// in one mode, for every mode in turn, and reports the slowest mode (and
// its time over pixman's OVER), so that no mode hides behind the mix.
//
// Goals (the table at the end of the run): TVN_Render 1:1 no slower than
// pixman's OVER and than libvips, at most 4x the plain read, at one thread
// and at all threads; TVN_MergeRect no slower than libvips. Before timing,
// TVN_Render's threaded view is checked against its one-thread view.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <pixman.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/state.h"
#include "goals.h"
#include "layers/blend_mode_names.h"
#include "tolvane.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kLayers = 10;  // background + nine
const char* const kModes[kLayers] = {"Normal",     "Normal", "Multiply",  "Screen",       "Overlay",
                                     "Soft Light", "Darken", "HSL Color", "Alpha Normal", "Normal"};
constexpr int kMaskedLayer = 9;  // the last one has a "Layer Mask" layer above it
constexpr int kStroke = 512;

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// The layers' pixels, made once per process.
struct Content {
  std::vector<std::vector<uint16_t>> layers;  // kLayers images of kW x kH RGBA64
  std::vector<uint16_t> mask;
  std::vector<uint16_t> stroke;  // kStroke x kStroke

  Content() {
    uint32_t s = 12345;
    layers.resize(kLayers);
    for (int l = 0; l < kLayers; ++l) {
      std::vector<uint16_t>& p = layers[size_t(l)];
      p.resize(size_t(kW) * kH * 4);
      const size_t pixels = size_t(kW) * kH;
      size_t i = 0;
      while (i < pixels) {
        // A run of 1..64 pixels: half partly transparent, a quarter opaque,
        // a quarter empty (the background is opaque throughout).
        const size_t run = std::min<size_t>(pixels - i, 1 + Next(s) % 64);
        const uint32_t kind = l == 0 ? 1 : Next(s) % 4;
        for (size_t k = 0; k < run; ++k, ++i) {
          uint16_t* q = p.data() + i * 4;
          q[0] = uint16_t(Next(s));
          q[1] = uint16_t(Next(s));
          q[2] = uint16_t(Next(s));
          q[3] = kind == 0 ? 0 : kind == 1 ? 0xFFFF : uint16_t(0x1000 + Next(s) % 0xE000);
        }
      }
    }
    mask.resize(size_t(kW) * kH * 4);
    for (size_t i = 0; i < mask.size(); i += 4) {
      const uint16_t g = uint16_t(Next(s));
      mask[i] = mask[i + 1] = mask[i + 2] = g;
      mask[i + 3] = (Next(s) % 8) ? 0xFFFF : 0;
    }
    stroke.resize(size_t(kStroke) * kStroke * 4);
    for (int y = 0; y < kStroke; ++y)
      for (int x = 0; x < kStroke; ++x) {
        uint16_t* q = stroke.data() + (size_t(y) * kStroke + x) * 4;
        const int dx = x - kStroke / 2, dy = y - kStroke / 2;
        const int d2 = dx * dx + dy * dy, r2 = (kStroke / 2) * (kStroke / 2);
        q[0] = 0x2000;
        q[1] = 0x8000;
        q[2] = 0xE000;
        q[3] = d2 >= r2 ? 0 : uint16_t(0xFFFF - uint32_t(int64_t(d2) * 0xFFFF / r2));
      }
  }
};

const Content& TheContent() {
  static const Content c;
  return c;
}

// Builds the page from the content: slots 1..10, the mask in slot 11.
void BuildPage() {
  const Content& c = TheContent();
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, 64, 0);
  bench::OwnPage(nullptr);
  TVN_SetViewSize(kW, kH);
  for (int l = 0; l < kLayers; ++l) {
    const int slot = l + 1;
    TVN_CreateLayer(slot, kW, kH);
    TVN_SetLayerOptions(slot, 1, 0, 100.0f, kModes[l]);
    std::memcpy(tvn::LayerTable[slot].pixels, c.layers[size_t(l)].data(), c.layers[size_t(l)].size() * 2);
  }
  TVN_CreateLayer(kLayers + 1, kW, kH);
  TVN_SetLayerOptions(kLayers + 1, 1, 0, 100.0f, "Layer Mask");
  std::memcpy(tvn::LayerTable[kLayers + 1].pixels, c.mask.data(), c.mask.size() * 2);
  TVN_SetLayer(kMaskedLayer + 1);
}

void SetThreads(int threads) {
  TVN_SetThreadCount(threads);
  vips_concurrency_set(threads > 0 ? threads : omp_get_num_procs());
}

double Seconds(const std::function<void()>& f, int rounds = 5) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// ---- the peers ---------------------------------------------------------------------

void StartVips() {
  static const bool started = [] {
    if (VIPS_INIT("tolvane_bench")) return false;
    vips_cache_set_max(0);  // every composite is computed afresh
    return true;
  }();
  if (!started) throw std::runtime_error("vips did not start");
}

// vips_composite of `images` (w x h RGBA64 each), written to memory.
double VipsSeconds(const std::vector<const uint16_t*>& images, int w, int h, const std::vector<int>& modes,
                   int threads) {
  StartVips();
  SetThreads(threads);
  std::vector<VipsImage*> in;
  for (const uint16_t* p : images) {
    VipsImage* raw = vips_image_new_from_memory(p, size_t(w) * h * 8, w, h, 4, VIPS_FORMAT_USHORT);
    VipsImage* typed = nullptr;
    vips_copy(raw, &typed, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
    g_object_unref(raw);
    in.push_back(typed);
  }
  std::vector<int> m(modes);
  const double s = Seconds([&] {
    VipsImage* out = nullptr;
    if (vips_composite(in.data(), &out, int(in.size()), m.data(), nullptr)) throw std::runtime_error("composite");
    size_t len = 0;
    void* mem = vips_image_write_to_memory(out, &len);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(out);
  });
  for (VipsImage* i : in) g_object_unref(i);
  return s;
}

double PageVipsSeconds(int threads) {
  static std::map<int, double> cache;
  if (!cache.count(threads)) {
    std::vector<const uint16_t*> images;
    std::vector<int> modes;
    for (int l = 0; l < kLayers; ++l) {
      images.push_back(TheContent().layers[size_t(l)].data());
      if (l > 0)
        modes.push_back(std::string(kModes[l]) == "Multiply" ? VIPS_BLEND_MODE_MULTIPLY : VIPS_BLEND_MODE_OVER);
    }
    cache[threads] = VipsSeconds(images, kW, kH, modes, threads);
  }
  return cache[threads];
}

// Sum of the 64-bit words of the given spans (bytes each).
double ReadSeconds(const std::vector<std::pair<const void*, size_t>>& spans, int threads) {
  SetThreads(threads);
  // The team's size set here: OpenMP's default count is whatever a library
  // last left it at, which made the one-thread read run on every core.
  const int n = threads > 0 ? threads : omp_get_num_procs();
  return Seconds([&] {
    uint64_t sum = 0;
    // One team for all spans, as the compositor and the view use one team
    // for all their layers.
#pragma omp parallel reduction(+ : sum) num_threads(n)
    for (const auto& [p, bytes] : spans) {
      const uint64_t* w = static_cast<const uint64_t*>(p);
      const int64_t n = int64_t(bytes / 8);
#pragma omp for schedule(static) nowait
      for (int64_t i = 0; i < n; ++i) sum += w[i];
    }
    benchmark::DoNotOptimize(sum);
  });
}

double PageReadSeconds(int threads) {
  static std::map<int, double> cache;
  if (!cache.count(threads)) {
    std::vector<std::pair<const void*, size_t>> spans;
    for (const auto& l : TheContent().layers) spans.emplace_back(l.data(), l.size() * 2);
    cache[threads] = ReadSeconds(spans, threads);
  }
  return cache[threads];
}

// The layers in pixman's float format, premultiplied, made once.
struct PixmanLayers {
  std::vector<std::vector<float>> pixels;
  std::vector<pixman_image_t*> images;
  std::vector<float> out;
  pixman_image_t* dst = nullptr;
  PixmanLayers() {
    const Content& c = TheContent();
    for (int l = 0; l < kLayers; ++l) {
      std::vector<float> f(size_t(kW) * kH * 4);
      const uint16_t* p = c.layers[size_t(l)].data();
      for (size_t i = 0; i < size_t(kW) * kH; ++i) {
        const float a = float(p[i * 4 + 3]) / 65535.0f;
        for (int k = 0; k < 3; ++k) f[i * 4 + k] = float(p[i * 4 + k]) / 65535.0f * a;
        f[i * 4 + 3] = a;
      }
      pixels.push_back(std::move(f));
    }
    for (auto& f : pixels)
      images.push_back(pixman_image_create_bits(PIXMAN_rgba_float, kW, kH, reinterpret_cast<uint32_t*>(f.data()),
                                                kW * 16));
    out.resize(size_t(kW) * kH * 4);
    dst = pixman_image_create_bits(PIXMAN_rgba_float, kW, kH, reinterpret_cast<uint32_t*>(out.data()), kW * 16);
    if (!dst) throw std::runtime_error("pixman image");
    for (pixman_image_t* i : images)
      if (!i) throw std::runtime_error("pixman image");
  }
  ~PixmanLayers() {
    for (pixman_image_t* i : images) pixman_image_unref(i);
    pixman_image_unref(dst);
  }
  // Rows y0..y1 of the composite: the background copied, the layers laid over.
  void Band(int y0, int y1, bool multiply) {
    const int h = y1 - y0;
    pixman_image_composite32(PIXMAN_OP_SRC, images[0], nullptr, dst, 0, y0, 0, 0, 0, y0, kW, h);
    for (int l = 1; l < kLayers; ++l) {
      const bool m = multiply && std::string(kModes[l]) == "Multiply";
      pixman_image_composite32(m ? PIXMAN_OP_MULTIPLY : PIXMAN_OP_OVER, images[size_t(l)], nullptr, dst, 0, y0, 0,
                               0, 0, y0, kW, h);
    }
  }
};

double PagePixmanSeconds(int threads, bool multiply) {
  static std::map<std::pair<int, bool>, double> cache;
  const auto key = std::make_pair(threads, multiply);
  if (!cache.count(key)) {
    static PixmanLayers layers;
    const int n = threads > 0 ? threads : omp_get_num_procs();
    cache[key] = Seconds([&] {
      if (n == 1) {
        layers.Band(0, kH, multiply);
      } else {
#pragma omp parallel num_threads(n)
        {
          const int t = omp_get_thread_num(), k = omp_get_num_threads();
          layers.Band(kH * t / k, kH * (t + 1) / k, multiply);
        }
      }
      benchmark::DoNotOptimize(layers.out.data());
    });
  }
  return cache[key];
}

struct LoopClock {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double PerIteration(const benchmark::State& state) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
           double(std::max<int64_t>(state.iterations(), 1));
  }
};

// ---- ours ----------------------------------------------------------------------------

// Checked once before the 1:1 timing: the view is painted, and the view on
// the team equals the one-thread view (the tests compare every kernel with
// the pixel-by-pixel rule).
void CheckView(int threads) {
  std::vector<uint8_t> one(size_t(kW) * kH * 3), many(one.size());
  TVN_SetScale(1, 1.0f);
  SetThreads(1);
  TVN_Render(one.data(), kW * 3, 0, 0, kW, kH);
  SetThreads(threads);
  TVN_Render(many.data(), kW * 3, 0, 0, kW, kH);
  bench::Check(std::any_of(one.begin(), one.end(), [](uint8_t v) { return v != 0; }), "TVN_Render paints the view");
  bench::Check(one == many, "TVN_Render on the team against one thread");
}

// Mapping 0: 1:1 of the page; 1: 2:1 reduction of the page; 2: 3x
// enlargement of a 640 x 360 rectangle.
void BM_Render(benchmark::State& state) {
  const int mapping = int(state.range(0));
  const int threads = int(state.range(1));
  const double vips = PageVipsSeconds(threads), read = PageReadSeconds(threads);
  const double pixman = PagePixmanSeconds(threads, false);
  BuildPage();
  if (mapping == 0) CheckView(threads);
  SetThreads(threads);
  int x = 0, y = 0, w = kW, h = kH;
  if (mapping == 0) TVN_SetScale(1, 1.0f);
  if (mapping == 1) TVN_SetScale(1, 2.0f);
  if (mapping == 2) {
    TVN_SetScale(3, 1.0f);
    x = 640;
    y = 360;
    w = 640;
    h = 360;
  }
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  // The 1:1 view at the same thread count, for the cost per composited pixel.
  double oneToOne = 0;
  if (mapping != 0) {
    TVN_SetScale(1, 1.0f);
    oneToOne = Seconds([&] { TVN_Render(out.data(), kW * 3, 0, 0, kW, kH); });
    TVN_SetScale(mapping == 1 ? 1 : 3, mapping == 1 ? 2.0f : 1.0f);
  }
  LoopClock clock;
  for (auto _ : state) {
    TVN_Render(out.data(), kW * 3, x, y, w, h);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double t = clock.PerIteration(state);
  state.counters["x_vips"] = t / vips;
  state.counters["x_read"] = t / read;
  state.counters["x_pixman"] = t / pixman;
  if (mapping == 0) {
    const std::string workload = "1920x1080, ten 16-bit layers";
    bench::Goal("Render 1:1 vs pixman OVER, " + bench::ThreadsLabel(threads), workload, "pixman float OVER", t, pixman, 1.0);
    bench::Goal("Render 1:1 vs libvips, " + bench::ThreadsLabel(threads), workload, "vips_composite", t, vips, 1.0);
    bench::Goal("Render 1:1 vs plain read, " + bench::ThreadsLabel(threads), workload, "read of the layers", t, read, 4.0);
  }
  if (mapping != 0) {
    // Page pixels composited: every second column of every second row, or
    // the 640 x 360 rectangle once (each of its pixels fills 3 x 3).
    const double composited = mapping == 1 ? double(kW / 2) * (kH / 2) : double(w) * h;
    state.counters["x_px_1to1"] = (t / composited) / (oneToOne / (double(kW) * kH));
  }
  TVN_DeleteImage();
  bench::OwnPage(nullptr);
  SetThreads(0);
}
BENCHMARK(BM_Render)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"mapping", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MergeRect(benchmark::State& state) {
  const int threads = int(state.range(0));
  const double vips = PageVipsSeconds(threads), read = PageReadSeconds(threads);
  BuildPage();
  SetThreads(threads);
  std::vector<uint16_t> flat(size_t(kW) * kH * 4);
  LoopClock clock;
  for (auto _ : state) {
    TVN_MergeRect(flat.data(), 0, 0, kW, kH);
    benchmark::DoNotOptimize(flat.data());
    benchmark::ClobberMemory();
  }
  const double t = clock.PerIteration(state);
  state.counters["x_vips"] = t / vips;
  state.counters["x_read"] = t / read;
  bench::Goal("MergeRect vs libvips, " + bench::ThreadsLabel(threads), "1920x1080, ten 16-bit layers", "vips_composite", t,
              vips, 1.0);
  TVN_DeleteImage();
  bench::OwnPage(nullptr);
  SetThreads(0);
}
BENCHMARK(BM_MergeRect)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergePaintLayer(benchmark::State& state) {
  const int threads = int(state.range(0));
  const Content& c = TheContent();
  constexpr int x0 = 600, y0 = 300;
  static std::map<int, std::pair<double, double>> peers;
  if (!peers.count(threads)) {
    // The same two 512 x 512 images: the stroke over the layer's rectangle.
    std::vector<uint16_t> under(size_t(kStroke) * kStroke * 4);
    for (int y = 0; y < kStroke; ++y)
      std::memcpy(under.data() + size_t(y) * kStroke * 4,
                  c.layers[kMaskedLayer].data() + (size_t(y0 + y) * kW + x0) * 4, size_t(kStroke) * 8);
    const double v = VipsSeconds({under.data(), c.stroke.data()}, kStroke, kStroke, {VIPS_BLEND_MODE_OVER}, threads);
    const double r = ReadSeconds({{under.data(), under.size() * 2}, {c.stroke.data(), c.stroke.size() * 2}}, threads);
    peers[threads] = {v, r};
  }
  BuildPage();
  SetThreads(threads);
  TVN_CreatePaintLayer(80.0f, 100.0f, "Normal");
  LayerRecord& P = tvn::PaintLayer;
  double t = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < kStroke; ++y)
      std::memcpy(P.pixels + (int64_t(y0 + y) * P.stride + x0 * 4), c.stroke.data() + size_t(y) * kStroke * 4,
                  size_t(kStroke) * 8);
    TVN_SetPaintLayerExtents(x0, y0, x0 + kStroke, y0 + kStroke);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    TVN_MergePaintLayer(kMaskedLayer + 1);
    t += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::ClobberMemory();
  }
  t /= double(std::max<int64_t>(state.iterations(), 1));
  state.counters["x_vips"] = t / peers[threads].first;
  state.counters["x_read"] = t / peers[threads].second;
  TVN_DeleteImage();
  bench::OwnPage(nullptr);
  SetThreads(0);
}
BENCHMARK(BM_MergePaintLayer)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// Measured once (the body times itself), at one thread and at all threads.
void OnceAtBothThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(0)->ArgName("threads")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_RenderEveryMode(benchmark::State& state) {
  const int threads = int(state.range(0));
  const double pixman = PagePixmanSeconds(threads, false);
  BuildPage();
  SetThreads(threads);
  TVN_SetScale(1, 1.0f);
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  double slowest = 0, total = 0;
  int slowestMode = 0, modes = 0;
  for (auto _ : state) {
    for (int m = 0; m < tvn::kBlendModeCount; ++m) {
      // Texturize3 layers are not composited and a stack of layer masks
      // composites nothing: neither is a mode of the view to time.
      if (m == tvn::kModeTexturize3 || m == tvn::kModeLayerMask) continue;
      for (int l = 1; l < kLayers; ++l) tvn::LayerTable[l + 1].mode = m;
      const double t = Seconds([&] { TVN_Render(out.data(), kW * 3, 0, 0, kW, kH); }, 1);
      state.SetIterationTime(t);
      total += t;
      ++modes;
      if (t > slowest) {
        slowest = t;
        slowestMode = m;
      }
    }
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.counters["slowest_mode"] = slowestMode;
  state.counters["mean_ms"] = total / std::max(modes, 1) * 1e3;
  state.counters["slowest_x_pixman"] = slowest / pixman;
  const char* name = tvn::BlendModeName(slowestMode);
  bench::Goal("Render 1:1 slowest mode vs pixman OVER, " + bench::ThreadsLabel(threads),
              std::string("nine layers in \"") + (name ? name : "?") + "\"", "pixman float OVER", slowest, pixman,
              1.0);
  TVN_DeleteImage();
  bench::OwnPage(nullptr);
  SetThreads(0);
}
BENCHMARK(BM_RenderEveryMode)->Apply(OnceAtBothThreadCounts);

// ---- the peers as benchmarks of their own ---------------------------------------------

void BM_PixmanComposite(benchmark::State& state) {
  const int threads = int(state.range(0));
  const bool multiply = state.range(1) != 0;
  for (auto _ : state) state.SetIterationTime(PagePixmanSeconds(threads, multiply));
  state.counters["x_read"] = PagePixmanSeconds(threads, multiply) / PageReadSeconds(threads);
  state.SetLabel(multiply ? "OVER and MULTIPLY" : "OVER");
}
BENCHMARK(BM_PixmanComposite)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"threads", "multiply"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_VipsComposite(benchmark::State& state) {
  const int threads = int(state.range(0));
  for (auto _ : state) state.SetIterationTime(PageVipsSeconds(threads));
  state.counters["x_read"] = PageVipsSeconds(threads) / PageReadSeconds(threads);
}
BENCHMARK(BM_VipsComposite)->Apply(OnceAtBothThreadCounts);

void BM_PlainRead(benchmark::State& state) {
  const int threads = int(state.range(0));
  for (auto _ : state) state.SetIterationTime(PageReadSeconds(threads));
  SetThreads(0);
}
BENCHMARK(BM_PlainRead)->Apply(OnceAtBothThreadCounts);

}  // namespace
