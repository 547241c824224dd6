// The Gaussian blur against libvips' vips_gaussblur on the same 4000 x 3000
// RGBA 8-bit picture, at one thread and at all threads (libvips' concurrency
// set to match). Each benchmark reports, as "x_vips", its time per blur
// divided by the best of a few vips_gaussblur runs with the same sigma and
// thread count, and that time itself as "vips_ms".
#include <benchmark/benchmark.h>
#include <omp.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/gaussian_blur.h"
#include "goals.h"
#include "tolvane.h"
#include "blur_picture.h"

namespace {

constexpr int kWidth = tvn_bench::kBlurWidth, kHeight = tvn_bench::kBlurHeight;

const std::vector<uint8_t>& Picture() { return tvn_bench::BlurPicture(); }

bool StartVips() {
  static const bool ok = [] {
    if (VIPS_INIT("tolvane_bench")) return false;
    vips_cache_set_max(0);  // every run computes
    return true;
  }();
  return ok;
}

int AllThreads() {
  TVN_SetThreadCount(0);
  return TVN_GetThreadCount();
}

// Best of a few runs of vips_gaussblur written out to memory, in seconds.
double VipsSeconds(double sigma, int threads) {
  if (!StartVips()) return 0.0;
  vips_concurrency_set(threads);
  const std::vector<uint8_t>& img = Picture();
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    VipsImage* in = vips_image_new_from_memory(img.data(), img.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    if (!in) return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    VipsImage* out = nullptr;
    if (vips_gaussblur(in, &out, sigma, nullptr) == 0) {
      std::size_t bytes = 0;
      void* mem = vips_image_write_to_memory(out, &bytes);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
      g_object_unref(out);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    g_object_unref(in);
  }
  return best;
}

// Arguments: sigma x 10, thread count (0: all).
void BM_GaussianBlurRGBA(benchmark::State& state) {
  const double sigma = double(state.range(0)) / 10.0;
  const int threads = state.range(1) > 0 ? int(state.range(1)) : AllThreads();
  TVN_SetThreadCount(threads);
  const std::vector<uint8_t>& src = Picture();
  std::vector<uint8_t> dst(src.size());
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tvn::imaging::gaussian_blur(src.data(), kWidth, kHeight, 4, kWidth * 4, dst.data(), kWidth * 4, sigma,
                                tvn::imaging::kBlurAllChannels);
    benchmark::ClobberMemory();
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      double(std::max<int64_t>(state.iterations(), 1));
  const double vips = VipsSeconds(sigma, threads);
  state.counters["threads"] = threads;
  state.counters["vips_ms"] = vips * 1e3;
  state.counters["x_vips"] = vips > 0.0 ? ours / vips : 0.0;
  bench::Goal("Gaussian blur sigma " + std::to_string(int(sigma)) + ", " + bench::ThreadsLabel(threads),
              "4000x3000 RGBA, the blur routine", "vips_gaussblur", ours, vips, 1.0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  TVN_SetThreadCount(0);
}
BENCHMARK(BM_GaussianBlurRGBA)
    ->ArgsProduct({{20, 100, 300}, {1, 0}})
    ->ArgNames({"sigma10", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
