// Pattern generators on the 4000 x 3000 benchmark page, run as a host runs
// them (TVN_IPLImageProcess), at one thread and at all threads:
//  - "Plasma" against libvips' fractal surface (vips_fractsurf, dimension
//    2.5), the nearest generator libvips has ("x_vips");
//  - "Generate Perlin Noise" against vips_perlin with cells of the same size
//    as the effect's ("x_vips").
// Counters: "Mpx_s", megapixels per second of the effect; the peer's time
// "vips_ms" and our time over it "x_vips". Each benchmark checks once that
// the effect changed the layer and that the same seed gives the same layer.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect_page.h"
#include "goals.h"
#include "tolvane.h"

namespace {

using namespace tvn_bench;

std::vector<uint8_t> LayerBytes() {
  std::vector<uint8_t> img(size_t(kBlurWidth) * kBlurHeight * 4);
  TVN_GetRGBA32(img.data(), kBlurWidth * 4);
  return img;
}

void RunGenerator(const char* name, int32_t p1, int32_t p2) {
  TVN_IPLImageProcess(0, name, 77, p1, p2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

// Once per generator: the effect draws, and draws the same from the same seed.
bool OutputIsRight(const char* name, int32_t p1, int32_t p2) {
  RestoreLayer();
  const std::vector<uint8_t> before = LayerBytes();
  RunGenerator(name, p1, p2);
  const std::vector<uint8_t> first = LayerBytes();
  RestoreLayer();
  RunGenerator(name, p1, p2);
  const bool ok = first != before && first == LayerBytes();
  RestoreLayer();
  return ok;
}

// `peerName`: the vips generator, for the report line (the pictures differ,
// so it sets no goal).
template <class Peer>
void BenchGenerator(benchmark::State& state, const char* name, const char* peerName, int32_t p1, int32_t p2,
                    Peer peer) {
  PreparePage();
  static bool checked[2] = {false, false};
  bool& done = checked[std::strcmp(name, "Plasma") == 0 ? 0 : 1];
  if (!done) {
    bench::Check(OutputIsRight(name, p1, p2), std::string("\"") + name + "\" draws, and draws the same from one seed");
    done = true;
  }
  const int threads = state.range(0) > 0 ? int(state.range(0)) : AllThreads();
  TVN_SetThreadCount(threads);
  const double ours = TimeRuns(state, [&] { RunGenerator(name, p1, p2); });
  const double vips = VipsSeconds(threads, 2, peer);
  state.counters["threads"] = threads;
  state.counters["Mpx_s"] = ours > 0.0 ? double(kBlurWidth) * kBlurHeight / ours * 1e-6 : 0.0;
  ComparePeer(state, "vips", ours, vips);
  bench::Goal(std::string("\"") + name + "\", " + bench::ThreadsLabel(threads),
              "4000x3000 layer through TVN_IPLImageProcess", peerName, ours, vips, 0.0);
  RestoreLayer();
  TVN_SetThreadCount(0);
}

void BM_Plasma(benchmark::State& state) {
  BenchGenerator(state, "Plasma", "vips_fractsurf", 200, 0, [](VipsImage*) -> VipsImage* {
    VipsImage* out = nullptr;
    return vips_fractsurf(&out, kBlurWidth, kBlurHeight, 2.5, nullptr) == 0 ? out : nullptr;
  });
}
BENCHMARK(BM_Plasma)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// p1 = 40 asks for trunc(4 + 1) = 5 cells across and down: cells of 800 x
// 600 pixels; vips_perlin's cells are square, 700 pixels.
void BM_GeneratePerlinNoise(benchmark::State& state) {
  BenchGenerator(state, "Generate Perlin Noise", "vips_perlin", 40, 40, [](VipsImage*) -> VipsImage* {
    VipsImage* out = nullptr;
    return vips_perlin(&out, kBlurWidth, kBlurHeight, "cell_size", 700, "uchar", TRUE, nullptr) == 0 ? out : nullptr;
  });
}
BENCHMARK(BM_GeneratePerlinNoise)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
