// Page-sized transfers against a copy of the same bytes, in the same run and
// on the same number of threads: at one thread (TVN_SetThreadCount(1))
// against one memcpy, at all threads against a parallel copy split into one
// contiguous block per thread over as many threads as the engine's team.
// Each benchmark reports its throughput and, as "x_copy", how many times
// longer it takes than that copy; before timing, each checks once that its
// output is what a plain computation of the same transfer gives.
//
// Argument "threads": 1 = one thread, 0 = all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "goals.h"
#include "tolvane.h"
#include "undo/state.h"

namespace {

// Times page transfers in and out of a layer, run-length coding of one row, undo saves and a bare
// memcpy. The page benchmarks construct a Page, which sets up the engine's shared image and
// selects layer 2, and start a LoopClock just before the loop. ReportAgainstMemcpy then divides
// the time per iteration by that of a memcpy of the given size. The Page has to outlive the engine
// calls, since its destructor deletes the image.
constexpr int kSide = 2048;

int Threads(int arg) { return arg > 0 ? arg : omp_get_num_procs(); }

// Seconds for one copy of `bytes` on `threads` threads, best of several
// rounds (on a shared machine a round can wait for a processor).
double CopySeconds(std::size_t bytes, int threads) {
  static std::vector<uint8_t> a, b;
  if (a.size() < bytes) {
    a.assign(bytes, 1);
    b.assign(bytes, 2);
  }
  double best = 1e9;
  for (int i = 0; i < 15; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (threads <= 1) {
      std::memcpy(b.data(), a.data(), bytes);
    } else {
#pragma omp parallel num_threads(threads)
      {
        const std::size_t n = std::size_t(omp_get_num_threads()), t = std::size_t(omp_get_thread_num());
        const std::size_t first = bytes * t / n, last = bytes * (t + 1) / n;
        std::memcpy(b.data() + first, a.data() + first, last - first);
      }
    }
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Wall time of the benchmark loop, for the ratio to the copy.
struct LoopClock {
  // The clock starts at construction, so it is declared after the set-up and right before the
  // loop.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

void ReportAgainstCopy(benchmark::State& state, const LoopClock& clock, std::size_t bytes, const std::string& goal,
                       const std::string& workload, int threadsArg) {
  const double perIteration = clock.Seconds() / double(std::max<int64_t>(state.iterations(), 1));
  const int threads = Threads(threadsArg);
  const double copy = CopySeconds(bytes, threads);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_copy"] = perIteration / copy;
  state.counters["threads"] = threads;
  bench::Goal(goal + ", " + bench::ThreadsLabel(threads), workload, threads == 1 ? "memcpy" : "parallel memcpy", perIteration, copy, 0.0);
  TVN_SetThreadCount(0);
}

uint64_t Sum(const void* p, std::size_t bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint64_t s = 0;
  for (std::size_t i = 0; i < bytes; ++i) s = s * 31 + b[i];
  return s;
}

struct Page {
  std::vector<uint8_t> rgba;
  explicit Page(int side) : rgba(std::size_t(side) * side * 4) {
    TVN_CreateImage(nullptr, side, side, 64, 0);
    bench::OwnPage(nullptr);
    TVN_CreateLayer(2, side, side);
    TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(2);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + (i >> 12));
  }
  ~Page() {
    TVN_DeleteImage();
    bench::OwnPage(nullptr);
  }
  const uint16_t* Layer() const { return tvn::LayerTable[2].pixels; }
};

void BM_LoadRGBA32(benchmark::State& state) {
  const bool masked = state.range(0) != 0;
  const int threads = int(state.range(1));
  Page page(kSide);
  if (masked)
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = uint16_t(i * 131);
  // Unmasked, every layer value is the source byte in the high byte; masked,
  // the team's result must be the one-thread result.
  TVN_SetThreadCount(1);
  TVN_LoadRGBA32(page.rgba.data(), kSide * 4, masked ? 1 : 0);
  const std::size_t values = std::size_t(kSide) * kSide * 4;
  const uint64_t one = Sum(page.Layer(), values * 2);
  if (!masked) {
    std::vector<uint16_t> plain(values);
    // A pixel of alpha 0 is loaded as (0, 0, 0, 0).
    for (std::size_t i = 0; i < values; ++i)
      plain[i] = page.rgba[i | 3] == 0 ? uint16_t(0) : uint16_t(page.rgba[i] << 8);
    bench::Check(one == Sum(plain.data(), values * 2), "TVN_LoadRGBA32 against the plain widening");
  }
  TVN_SetThreadCount(threads);
  std::memset(tvn::LayerTable[2].pixels, 0, values * 2);
  TVN_LoadRGBA32(page.rgba.data(), kSide * 4, masked ? 1 : 0);
  bench::Check(Sum(page.Layer(), values * 2) == one, "TVN_LoadRGBA32 on the team against one thread");
  LoopClock clock;
  for (auto _ : state) {
    TVN_LoadRGBA32(page.rgba.data(), kSide * 4, masked ? 1 : 0);
    benchmark::ClobberMemory();
  }
  // The layer's 16-bit pixels are what is written.
  ReportAgainstCopy(state, clock, values * 2, masked ? "LoadRGBA32 masked" : "LoadRGBA32",
                    "2048x2048 RGBA32 into a 16-bit layer", threads);
}
BENCHMARK(BM_LoadRGBA32)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"masked", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GetRGBA32(benchmark::State& state) {
  const int threads = int(state.range(0));
  Page page(kSide);
  TVN_SetThreadCount(threads);
  TVN_LoadRGBA32(page.rgba.data(), kSide * 4, 0);
  std::vector<uint8_t> out(page.rgba.size());
  TVN_GetRGBA32(out.data(), kSide * 4);
  {
    std::vector<uint8_t> plain(out.size());
    const uint16_t* L = page.Layer();
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(L[i] >> 8);
    bench::Check(out == plain, "TVN_GetRGBA32 against the high bytes of the layer");
  }
  LoopClock clock;
  for (auto _ : state) {
    TVN_GetRGBA32(out.data(), kSide * 4);
    benchmark::DoNotOptimize(out.data());
  }
  ReportAgainstCopy(state, clock, std::size_t(kSide) * kSide * 8, "GetRGBA32", "2048x2048 16-bit layer to RGBA32",
                    threads);
}
BENCHMARK(BM_GetRGBA32)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RLELine(benchmark::State& state) {
  constexpr int kLine = 4096;
  std::vector<uint16_t> line(kLine * 4), back(kLine * 4);
  // Runs of 1 to 8 equal pixels: the mix a painted layer has.
  for (int i = 0; i < kLine; ++i)
    for (int c = 0; c < 4; ++c) line[i * 4 + c] = uint16_t(((i / (1 + i % 8)) * 37 + c) << 8);
  std::vector<uint8_t> records(kLine * 5);
  const bool decode = state.range(0) != 0;
  int32_t n = TVN_RLECompressRGBA64ToRGBA32(line.data(), records.data(), kLine);
  // The line's values have empty low bytes, so a round trip gives it back.
  TVN_RLEUncompressRGBA32ToRGBA64(records.data(), back.data(), kLine);
  bench::Check(n > 0 && back == line, "RLE round trip of a line");
  LoopClock clock;
  for (auto _ : state) {
    if (decode) {
      TVN_RLEUncompressRGBA32ToRGBA64(records.data(), back.data(), kLine);
      benchmark::DoNotOptimize(back.data());
    } else {
      n = TVN_RLECompressRGBA64ToRGBA32(line.data(), records.data(), kLine);
      benchmark::DoNotOptimize(n);
    }
  }
  ReportAgainstCopy(state, clock, std::size_t(kLine) * 8, decode ? "RLE decode" : "RLE encode",
                    "one 4096-pixel line", 1);
}
BENCHMARK(BM_RLELine)->Arg(0)->Arg(1)->ArgName("decode");

void BM_SaveUndoBuffer(benchmark::State& state) {
  const int threads = int(state.range(0));
  Page page(kSide);
  TVN_SetThreadCount(threads);
  TVN_LoadRGBA32(page.rgba.data(), kSide * 4, 0);
  TVN_SetUndoLevels(4);
  TVN_SetUndoMB(4096);
  {
    // What is saved is what an undo puts back.
    const std::size_t values = std::size_t(kSide) * kSide * 4;
    const uint64_t before = Sum(page.Layer(), values * 2);
    tvn::DirtyRect = {100, 100, 100 + 1023, 100 + 1023};
    TVN_SaveUndoBuffer(1, 1);
    uint16_t* L = tvn::LayerTable[2].pixels;
    for (int y = 100; y < 100 + 1024; ++y) std::memset(L + (int64_t(y) * kSide + 100) * 4, 0x5A, 1024 * 8);
    TVN_Undo();
    bench::Check(Sum(page.Layer(), values * 2) == before, "TVN_Undo after TVN_SaveUndoBuffer restores the layer");
  }
  LoopClock clock;
  for (auto _ : state) {
    tvn::DirtyRect = {100, 100, 100 + 1023, 100 + 1023};
    TVN_SaveUndoBuffer(1, 1);
  }
  ReportAgainstCopy(state, clock, std::size_t(1024) * 1024 * 10, "SaveUndoBuffer",
                    "1024x1024 rectangle, layer and mask", threads);
}
BENCHMARK(BM_SaveUndoBuffer)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// These sizes match the byte counts the benchmarks above pass to ReportAgainstMemcpy.
BENCHMARK(BM_Memcpy)->Arg(int64_t(kSide) * kSide * 8)->Arg(4096 * 8)->Arg(1024 * 1024 * 10)->UseRealTime();

}  // namespace
