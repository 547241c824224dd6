// The turn of a pasted picture (the EX2 paste's rotation, bilinear) against
// libvips' vips_rotate with a bilinear interpolator on the same 2000 x 1500
// RGBA 8-bit picture and angle, at all threads (libvips' concurrency set to
// match). Reports "x_vips", the time per turn divided by the best of a few
// vips runs, and "vips_ms". The first run checks that both turns agree at
// the centre of the canvas.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/imaging/rotate.h"
#include "goals.h"
#include "tolvane.h"

namespace {

constexpr int kW = 2000, kH = 1500;
constexpr double kDegrees = 33.0;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> img = [] {
    std::vector<uint8_t> p(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* q = &p[(size_t(y) * kW + x) * 4];
        q[0] = uint8_t(x / 8), q[1] = uint8_t(y / 6), q[2] = uint8_t((x + y) / 14), q[3] = 255;
      }
    return p;
  }();
  return img;
}

// Best of three vips turns written to memory, in seconds; the centre pixel
// of the last one in *centre.
double VipsSeconds(int threads, std::vector<uint8_t>* centre) {
  static const bool started = VIPS_INIT("tolvane_bench") == 0;
  if (!started) return 0.0;
  vips_cache_set_max(0);
  vips_concurrency_set(threads);
  const std::vector<uint8_t>& img = Source();
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    VipsImage* in = vips_image_new_from_memory(img.data(), img.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    const auto t0 = std::chrono::steady_clock::now();
    VipsImage* out = nullptr;
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    // vips turns clockwise for positive angles; the engine anticlockwise.
    if (vips_rotate(in, &out, -kDegrees, "interpolate", bilinear, nullptr) == 0) {
      size_t bytes = 0;
      uint8_t* mem = static_cast<uint8_t*>(vips_image_write_to_memory(out, &bytes));
      const int ow = out->Xsize, oh = out->Ysize;
      if (centre && mem) centre->assign(mem + (size_t(oh / 2) * ow + ow / 2) * 4, mem + (size_t(oh / 2) * ow + ow / 2) * 4 + 4);
      g_free(mem);
      g_object_unref(out);
    }
    g_object_unref(bilinear);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    g_object_unref(in);
  }
  return best;
}

void BM_PasteRotate(benchmark::State& state) {
  TVN_SetThreadCount(0);
  const int threads = TVN_GetThreadCount();
  const double radians = kDegrees * 0.017453292500000002;
  int rw = 0, rh = 0;
  tvn::imaging::rotated_pixel_size(radians, kW, kH, &rw, &rh);
  std::vector<uint8_t> dst(size_t(rw) * rh * 4);
  std::vector<uint8_t> vipsCentre;
  const double vips = VipsSeconds(threads, &vipsCentre);
  tvn::imaging::rotate_image(Source().data(), kW, kH, 4, kW * 4, dst.data(), rw * 4, 0, 0, radians,
                             tvn::imaging::kRotateExpand | tvn::imaging::kRotateSmooth);
  const uint8_t* c = &dst[(size_t(rh / 2) * rw + rw / 2) * 4];
  for (size_t k = 0; k < vipsCentre.size(); ++k)
    if (std::abs(int(c[k]) - int(vipsCentre[k])) > 3) {
      state.SkipWithError("the turned picture differs from libvips' at the centre");
      return;
    }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    tvn::imaging::rotate_image(Source().data(), kW, kH, 4, kW * 4, dst.data(), rw * 4, 0, 0, radians,
                               tvn::imaging::kRotateExpand | tvn::imaging::kRotateSmooth);
    benchmark::DoNotOptimize(dst.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  if (vips > 0 && runs) {
    state.counters["x_vips"] = (total / runs) / vips;
    state.counters["vips_ms"] = vips * 1000;
    bench::Goal("pasted picture turn, all threads", "2000x1500 RGBA, bilinear", "vips_rotate", total / runs, vips,
                0.0);
  }
}
BENCHMARK(BM_PasteRotate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
