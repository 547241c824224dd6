// The page the effect benchmarks run on: a 4000 x 3000 layer holding the
// benchmark picture, the processing buffers, and the timing helpers for our
// runs (through TVN_IPLImageProcess, as a host runs them) and for libvips
// pipelines written out to memory.
#pragma once
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "blur_picture.h"
#include "goals.h"
#include "tolvane.h"

namespace tvn_bench {

constexpr int kPageSlot = 2;

inline const std::vector<uint8_t>& Picture() { return BlurPicture(); }

inline int AllThreads() {
  TVN_SetThreadCount(0);
  return TVN_GetThreadCount();
}

// The page, its layer holding the picture, and the processing buffers.
inline void PreparePage() {
  static const char tag = 0;
  if (bench::OwnsPage(&tag)) return;
  TVN_CreateImage(nullptr, kBlurWidth, kBlurHeight, 64, 0);
  TVN_SetUndoLevels(1);
  TVN_CreateLayer(kPageSlot, kBlurWidth, kBlurHeight);
  TVN_SetLayerOptions(kPageSlot, 1, 0, 100.0f, "Normal");
  TVN_LoadRGBA32Layer(Picture().data(), kBlurWidth * 4, kPageSlot, 0, 0, kBlurWidth, kBlurHeight, 0);
  TVN_SetLayer(kPageSlot);
  TVN_IPLInit(0);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  bench::OwnPage(&tag);
}

inline void RestoreLayer() { TVN_LoadRGBA32Layer(Picture().data(), kBlurWidth * 4, kPageSlot, 0, 0, kBlurWidth, kBlurHeight, 0); }

inline bool StartVips() {
  static const bool ok = [] {
    if (VIPS_INIT("tolvane_effects_bench")) return false;
    vips_cache_set_max(0);  // every run computes
    return true;
  }();
  return ok;
}

inline double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of `runs` runs of a vips pipeline made by `build` from the picture and
// written to memory, in seconds; 0 when vips fails.
template <class Build>
inline double VipsSeconds(int threads, int runs, Build build) {
  if (!StartVips()) return 0.0;
  vips_concurrency_set(threads);
  const std::vector<uint8_t>& img = Picture();
  double best = 0.0;
  for (int run = 0; run < runs; ++run) {
    VipsImage* in = vips_image_new_from_memory(img.data(), img.size(), kBlurWidth, kBlurHeight, 4, VIPS_FORMAT_UCHAR);
    if (!in) return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    VipsImage* out = build(in);
    if (!out) {
      g_object_unref(in);
      return 0.0;
    }
    std::size_t bytes = 0;
    void* mem = vips_image_write_to_memory(out, &bytes);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(out);
    const double t = Since(t0);
    best = run == 0 ? t : std::min(best, t);
    g_object_unref(in);
  }
  return best;
}

// One effect run as the host does it; seconds per run over the loop. One
// untimed run first: the first touch of the processing buffers and the
// engine's one-time tables are not part of an effect's cost.
template <class Run>
inline double TimeRuns(benchmark::State& state, Run run) {
  TVN_IPLUpdateSrcBuffer32();
  run();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TVN_IPLUpdateSrcBuffer32();
    run();
    benchmark::ClobberMemory();
  }
  return Since(t0) / double(std::max<int64_t>(state.iterations(), 1));
}

// Counters "<peer>_ms" (the peer's time) and "x_<peer>" (our time over it;
// 0 when the peer failed).
inline void ComparePeer(benchmark::State& state, const std::string& peer, double ours, double peerSeconds) {
  state.counters[peer + "_ms"] = peerSeconds * 1e3;
  state.counters["x_" + peer] = peerSeconds > 0.0 ? ours / peerSeconds : 0.0;
}

}  // namespace tvn_bench
