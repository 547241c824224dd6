// Page-sized transfers against a plain memcpy of the same bytes, in the same
// run. Each benchmark reports its throughput and, as "x_memcpy", how many
// times longer it takes than copying its bytes once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "tolvane.h"
#include "undo/state.h"

namespace {

// Times page transfers in and out of a layer, run-length coding of one row, undo saves and a bare
// memcpy. The page benchmarks construct a Page, which sets up the engine's shared image and
// selects layer 2, and start a LoopClock just before the loop. ReportAgainstMemcpy then divides
// the time per iteration by that of a memcpy of the given size. The Page has to outlive the engine
// calls, since its destructor deletes the image.
constexpr int kSide = 2048;

// Seconds for one memcpy of `bytes`, best of a few rounds.
double MemcpySeconds(std::size_t bytes) {
  static std::vector<uint8_t> a, b;
  // The buffers outlive the call and grow when a larger size is asked for. Filling them here
  // touches their memory before the clock starts, so first-use page faults stay out of the timing.
  if (a.size() < bytes) {
    a.assign(bytes, 1);
    b.assign(bytes, 2);
  }
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    // Nothing reads b, so without these two barriers the compiler could drop the copy.
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Wall time of the benchmark loop, for the ratio to memcpy.
struct LoopClock {
  // The clock starts at construction, so it is declared after the set-up and right before the
  // loop.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

void ReportAgainstMemcpy(benchmark::State& state, const LoopClock& clock, std::size_t bytes) {
  // The clock is read before MemcpySeconds runs, so the reference copies do not count towards the
  // loop. The max avoids dividing by zero iterations.
  const double perIteration = clock.Seconds() / double(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_memcpy"] = perIteration / MemcpySeconds(bytes);
}

struct Page {
  std::vector<uint8_t> rgba;
  explicit Page(int side) : rgba(std::size_t(side) * side * 4) {
    TVN_CreateImage(nullptr, side, side, 64, 0);
    TVN_CreateLayer(2, side, side);
    TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(2);
    // The shift term changes the pattern every 4096 bytes, half a row: byte 0 is 0 and byte 4096
    // is 1.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + (i >> 12));
  }
  ~Page() { TVN_DeleteImage(); }
};

void BM_LoadRGBA32(benchmark::State& state) {
  Page page(kSide);
  const bool masked = state.range(0) != 0;
  // The mask is filled before the clock starts. Values wrap at 16 bits: pixel 500 gets 65500,
  // pixel 501 gets 95.
  if (masked)
    for (int64_t i = 0; i < tvn::PagePixels(); ++i) tvn::MaskPlane[i] = uint16_t(i * 131);
  LoopClock clock;
  for (auto _ : state) {
    TVN_LoadRGBA32(page.rgba.data(), kSide * 4, masked ? 1 : 0);
    benchmark::ClobberMemory();
  }
  // The layer's 16-bit pixels are what is written.
  ReportAgainstMemcpy(state, clock, std::size_t(kSide) * kSide * 8);
}
BENCHMARK(BM_LoadRGBA32)->Arg(0)->Arg(1)->ArgName("masked")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetRGBA32(benchmark::State& state) {
  Page page(kSide);
  TVN_LoadRGBA32(page.rgba.data(), kSide * 4, 0);
  std::vector<uint8_t> out(page.rgba.size());
  LoopClock clock;
  for (auto _ : state) {
    TVN_GetRGBA32(out.data(), kSide * 4);
    benchmark::DoNotOptimize(out.data());
  }
  ReportAgainstMemcpy(state, clock, std::size_t(kSide) * kSide * 8);
}
BENCHMARK(BM_GetRGBA32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RLELine(benchmark::State& state) {
  constexpr int kLine = 4096;
  std::vector<uint16_t> line(kLine * 4), back(kLine * 4);
  // Runs of 1 to 8 equal pixels: the mix a painted layer has.
  for (int i = 0; i < kLine; ++i)
    for (int c = 0; c < 4; ++c) line[i * 4 + c] = uint16_t(((i / (1 + i % 8)) * 37 + c) << 8);
  std::vector<uint8_t> records(kLine * 5);
  const bool decode = state.range(0) != 0;
  // Compressing once up front gives the decode variant valid records to read.
  int32_t n = TVN_RLECompressRGBA64ToRGBA32(line.data(), records.data(), kLine);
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
  ReportAgainstMemcpy(state, clock, std::size_t(kLine) * 8);
}
BENCHMARK(BM_RLELine)->Arg(0)->Arg(1)->ArgName("decode");

void BM_SaveUndoBuffer(benchmark::State& state) {
  Page page(kSide);
  TVN_SetUndoLevels(4);
  TVN_SetUndoMB(4096);
  LoopClock clock;
  for (auto _ : state) {
    // Set again in each iteration so that the call starts from the same rectangle. With inclusive
    // corners, 100 to 1123 is 1024 pixels a side, as the byte count below assumes.
    tvn::DirtyRect = {100, 100, 100 + 1023, 100 + 1023};
    TVN_SaveUndoBuffer(1, 1);
  }
  ReportAgainstMemcpy(state, clock, std::size_t(1024) * 1024 * 10);
}
BENCHMARK(BM_SaveUndoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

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

BENCHMARK_MAIN();
