// Allocation failure inside the engine's parallel entry points, with the C
// allocator itself made to fail: every malloc of the process (the engine's
// own, the C++ runtime's, the thread team's, the libraries') goes through
// the interposer below, which can fail the n-th one from a given moment, or
// every one from the n-th on. For n = 1, 2, ... each entry point of the table
// runs on a fresh page at one thread and at several; the call must either
// give exactly the picture it gives with memory to spare, or report its
// failure through the last-error text. The process must never end, and the
// engine must load and read back a picture exactly afterwards.
//
// This program replaces malloc, so it is not built under the sanitizers
// (which bring their own allocator).
#include <gtest/gtest.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brush/state.h"
#include "core/state.h"
#include "platform/imaging/codecs.h"
#include "tolvane.h"

// ---- the interposed allocator -------------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// 0: no failures. Otherwise allocations count down from here; the one that
// brings it to zero fails, and with g_sticky every later one too.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_sticky{false};
std::atomic<bool> g_hit{false};

// TVN_SWEEP_BACKTRACE=1 prints where each injected failure happens (the
// first one of a sticky run), to find the site behind a finding.
void PrintSite() {
  static const bool wanted = std::getenv("TVN_SWEEP_BACKTRACE") != nullptr;
  if (!wanted) return;
  void* frames[24];
  const int n = backtrace(frames, 24);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  (void)!write(STDERR_FILENO, "--\n", 3);
}

bool ShouldFail() {
  if (g_sticky.load(std::memory_order_relaxed) && g_hit.load(std::memory_order_relaxed)) return true;
  if (g_countdown.load(std::memory_order_relaxed) <= 0) return false;
  if (g_countdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  g_hit.store(true, std::memory_order_relaxed);
  PrintSite();
  return true;
}

void Arm(long nth, bool sticky) {
  g_hit = false;
  g_sticky = sticky;
  g_countdown = nth;
}
// True when the armed failure happened.
bool Disarm() {
  g_countdown = 0;
  g_sticky = false;
  return g_hit.exchange(false);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t align, size_t n) {
  if (ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

// ---- the sweep -------------------------------------------------------------------

namespace {

constexpr int32_t kW = 192, kH = 128;

// Set when the engine shows a message box: the Lua runtime reports a script
// that fails (out of memory included) that way.
bool g_messaged = false;

std::vector<uint8_t> Picture(uint32_t seed) {
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  uint32_t s = seed;
  for (auto& b : px) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  return px;
}

std::vector<uint8_t> LayerBytes(int32_t slot) {
  std::vector<uint8_t> out(size_t(kW) * kH * 4, 0);
  TVN_GetRGBA32Layer(out.data(), kW * 4, slot);
  return out;
}

// A page with a background and layer 2 (a picture) selected, 16-bit values
// filled so that the low bytes matter too.
void FreshPage() {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, 64, 0);
  TVN_SetMessageSink([](const char* caption, const char*, void*) { g_messaged |= caption != nullptr; }, nullptr);
  TVN_SetRandomSeed(7);
  TVN_CreateLayer(1, kW, kH);
  TVN_CreateLayer(2, kW, kH);
  const std::vector<uint8_t> a = Picture(1), b = Picture(2);
  TVN_LoadRGBA32Layer(a.data(), kW * 4, 1, 0, 0, kW, kH, 0);
  TVN_LoadRGBA32Layer(b.data(), kW * 4, 2, 0, 0, kW, kH, 0);
  TVN_SetLayer(2);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  TVN_SetViewSize(kW, kH);
}

int32_t Effect(const char* name, int32_t p1) {
  return TVN_IPLImageProcess(0, name, 5, p1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
}

const std::string& ShapePicture() {
  static const std::string path = [] {
    std::string p = ::testing::TempDir() + "tvn_sweep_shape_" + std::to_string(getpid()) + ".png";
    std::vector<uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* q = px.data() + (y * 32 + x) * 4;
        q[0] = q[1] = q[2] = uint8_t((x < 16) == (y < 8) ? 240 : 20);
        q[3] = 255;
      }
    tvn::imaging::write_png(p.c_str(), px.data(), 32, 32, 32 * 4, 6, 0, 0);
    return p;
  }();
  return path;
}

std::vector<uint8_t> ShapeBytes() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(tvn::ShapePlane);
  return std::vector<uint8_t>(p, p + size_t(tvn::MaxBrushSize) * tvn::MaxBrushSize * 2);
}

struct Case {
  const char* name;
  std::function<void()> prepare;              // after FreshPage, not under injection
  std::function<void()> call;                 // under injection
  std::function<std::vector<uint8_t>()> result;
  // A second acceptable result that the call may give silently (the
  // documented fallback), or none.
  std::function<std::vector<uint8_t>()> fallback;
  // Layer 1 is no business of the call: it must keep every pixel.
  bool keepsLayer1 = true;
};

std::vector<uint8_t> g_hostBuffer;

const std::string& SweepFile() {
  static const std::string path = ::testing::TempDir() + "tvn_sweep_write_" + std::to_string(getpid()) + ".png";
  return path;
}
// The written file's bytes (none when there is no file).
std::vector<uint8_t> FileBytes() {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(SweepFile().c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}
// A layer at whatever size it has now, packed RGBA32.
std::vector<uint8_t> LayerBytesAnySize(int32_t slot) {
  const LayerRecord& L = tvn::LayerTable[slot];
  std::vector<uint8_t> out(size_t(std::max(0, L.width)) * std::max(0, L.height) * 4);
  if (!out.empty()) TVN_GetRGBA32Layer(out.data(), L.width * 4, slot);
  return out;
}
int32_t g_returned = 0;

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The page's size and the pixels of layer 2 (as much of it as the page shows).
std::vector<uint8_t> PageGeometry() {
  const int32_t g[2] = {TVN_GetPageWidth(), TVN_GetPageHeight()};
  std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(g), reinterpret_cast<const uint8_t*>(g + 2));
  std::vector<uint8_t> px(size_t(g[0]) * g[1] * 4, 0);
  TVN_GetRGBA32Layer(px.data(), g[0] * 4, 2);
  return Joined({out, px});
}

// What a painter does before a save: a square of layer 2 changed.
void PaintSquare() {
  std::vector<uint8_t> px(40 * 30 * 4, 200);
  TVN_LoadRGBA32Layer(px.data(), 40 * 4, 2, 20, 10, 40, 30, 0);
}

std::vector<uint8_t> BlendBufferBytes() {
  const LayerRecord* b = TVN_SelectBlendBuffer(0);
  if (!b || !b->pixels) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b->pixels);
  return std::vector<uint8_t>(p, p + size_t(b->stride) * b->height * 2);
}

const std::string& LuaScript() {
  static const std::string path = [] {
    std::string p = ::testing::TempDir() + "tvn_sweep_filter_" + std::to_string(getpid()) + ".lua";
    if (FILE* f = std::fopen(p.c_str(), "w")) {
      std::fputs(
          "for y = bound_y0, bound_y1 do\n"
          "  for x = bound_x0, bound_x1 do\n"
          "    local r, g, b = get_rgb(x, y)\n"
          "    set_rgb(x, y, b, r * sliderVal1, g)\n"
          "  end\n"
          "end\n",
          f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

std::vector<Case> Cases() {
  auto none = [] {};
  auto layer2 = [] { return LayerBytes(2); };
  auto host = [] { return g_hostBuffer; };
  auto hostPicture = [] { g_hostBuffer = Picture(3); };
  auto hostEmpty = [] { g_hostBuffer.assign(size_t(kW) * kH * 4, 0); };
  std::vector<Case> cases = {
      {"LoadRGBA32", hostPicture, [] { TVN_LoadRGBA32(g_hostBuffer.data(), kW * 4, 1); }, layer2, nullptr},
      {"LoadRGBA32Layer", hostPicture,
       [] { TVN_LoadRGBA32Layer(g_hostBuffer.data(), kW * 4, 2, 0, 0, kW, kH, 0); }, layer2, nullptr},
      {"GetRGBA32", hostEmpty, [] { TVN_GetRGBA32(g_hostBuffer.data(), kW * 4); }, host, nullptr},
      {"GetRGBA32Layer", hostEmpty, [] { TVN_GetRGBA32Layer(g_hostBuffer.data(), kW * 4, 1); }, host, nullptr},
      {"AdjustRGBA32PreFilter", hostPicture, [] { TVN_AdjustRGBA32PreFilter(g_hostBuffer.data(), kW, kH); }, host,
       nullptr},
      {"AdjustRGBA32PostFilter", hostPicture, [] { TVN_AdjustRGBA32PostFilter(g_hostBuffer.data(), kW, kH); },
       host, nullptr},
      {"AdjustRGBA64PostFilter", hostPicture,
       [] { TVN_AdjustRGBA64PostFilter(reinterpret_cast<uint16_t*>(g_hostBuffer.data()), kW, kH / 2); }, host,
       nullptr},
      {"Render", [] { g_hostBuffer.assign(size_t(kW) * kH * 3, 0); },
       [] { TVN_Render(g_hostBuffer.data(), kW * 3, 0, 0, kW, kH); }, host, nullptr},
      {"Gaussian Blur", none, [] { Effect("Gaussian Blur", 60); }, layer2, nullptr},
      {"Box Blur", none, [] { Effect("Box Blur", 40); }, layer2, nullptr},
      {"SetBrushShape", [] { TVN_SetSize(48); }, [] { TVN_SetBrushShape(ShapePicture().c_str(), 30); },
       ShapeBytes,
       [] {
         // A picture that cannot be had silently gives the round shape.
         TVN_SetBrushShape("", 0);
         return ShapeBytes();
       }},
      {"DrawDabGrit",
       [] {
         TVN_SetSize(60);
         TVN_SetScaleSize(60);
         TVN_SetAlpha(100);
         TVN_SetTool(1.0f, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, "", "", 0);
       },
       [] { TVN_DrawDabGrit(90, 60, 0xC000, 0x4000, 0x2000); }, layer2, nullptr},
      // The tool change itself under injection, then its first dab.
      {"SetTool and DrawDabGrit",
       [] {
         TVN_SetSize(60);
         TVN_SetScaleSize(60);
         TVN_SetAlpha(100);
       },
       [] {
         TVN_SetTool(1.0f, 4, 100, 100, 40, 0, 3, 0, 0, 0, 0, 0, 0, "", "", 0);
         TVN_DrawDabGrit(90, 60, 0xC000, 0x4000, 0x2000);
       },
       layer2, nullptr},
      {"NewSize", none, [] { TVN_NewSize(nullptr, kW + 8, kH + 4, 64, 0); }, PageGeometry, nullptr, false},
      {"CreateImage", none, [] { TVN_CreateImage(nullptr, kW - 8, kH + 4, 32, 0); }, PageGeometry, nullptr,
       false},
      {"CreateLayer", none, [] { TVN_CreateLayer(3, kW, kH); },
       [] { return Joined({LayerBytes(3), LayerBytes(2)}); }, nullptr},
      {"CreatePaintLayer", none, [] { TVN_CreatePaintLayer(80.0f, 90.0f, "Multiply"); }, layer2, nullptr},
      // A save under injection may drop the step (or older ones) without a
      // word: the undo then gives the painted layer back unchanged.
      {"SaveUndoBuffer", PaintSquare, [] { TVN_SaveUndoBuffer(1, 1); },
       [] {
         TVN_Undo();
         return LayerBytes(2);
       },
       [] {
         PaintSquare();
         return LayerBytes(2);
       }},
      {"Undo",
       [] {
         PaintSquare();
         TVN_SaveUndoBuffer(1, 1);
       },
       [] { TVN_Undo(); }, layer2, nullptr},
      {"Redo",
       [] {
         PaintSquare();
         TVN_SaveUndoBuffer(1, 1);
         TVN_Undo();
       },
       [] { TVN_Redo(); }, layer2, nullptr},
      {"MergeLayer", none, [] { TVN_MergeLayer(1, 2); }, layer2, nullptr},
      {"Merge", [] { g_hostBuffer.assign(size_t(kW) * kH * 8, 0); },
       [] { TVN_Merge(reinterpret_cast<uint16_t*>(g_hostBuffer.data())); }, host, nullptr},
      {"MergePaintLayer",
       [] {
         TVN_CreatePaintLayer(100.0f, 100.0f, "Normal");
         PaintSquare();
       },
       [] { TVN_MergePaintLayer(2); }, layer2, nullptr},
      // 0 is this call's failure result: the block is then not the host's.
      {"GetRGBA32LayerCompressed", [] { g_hostBuffer.assign(size_t(kW) * kH * 5, 0); },
       [] {
         g_returned = TVN_GetRGBA32LayerCompressed(g_hostBuffer.data(), 0, int32_t(g_hostBuffer.size()), 2, 6);
       },
       [] { return g_returned > 0 ? g_hostBuffer : std::vector<uint8_t>(); },
       [] { return std::vector<uint8_t>(); }},
      {"LoadRGBA32LayerCompressed",
       [] {
         g_hostBuffer.assign(size_t(kW) * kH * 5, 0);
         g_hostBuffer.resize(size_t(
             TVN_GetRGBA32LayerCompressed(g_hostBuffer.data(), 0, int32_t(g_hostBuffer.size()), 1, 6)));
       },
       [] { TVN_LoadRGBA32LayerCompressed(g_hostBuffer.data(), 0, int32_t(g_hostBuffer.size()), 2); }, layer2,
       // The inflater gives 0 for a memory failure as for a corrupt block, so
       // the loader cannot tell them apart: the layer is left as it was.
       layer2},
      {"LoadImageBrush", none, [] { TVN_LoadImageBrush(ShapePicture().c_str()); },
       [] {
         TVN_SetBlendBufferCount(1);
         TVN_SelectBlendBuffer(0);
         TVN_SetSize(32);
         TVN_CopyFromImageBrush(0);
         return BlendBufferBytes();
       },
       nullptr},
      // Files: a read must leave NewRGBA as it was or hold the whole
      // picture; a write must leave no file or the whole one.
      {"ReadFromFile", [] { TVN_DeleteNewRGBA(); },
       [] { g_returned = TVN_ReadFromFile(ShapePicture().c_str()); },
       [] {
         std::vector<uint8_t> px(size_t(TVN_GetNewRGBAWidth()) * TVN_GetNewRGBAHeight() * 4);
         if (g_returned && !px.empty()) TVN_GetNewRGBA32(px.data());
         return px;
       },
       [] { return std::vector<uint8_t>(); }},
      {"WriteToFileRGBA32", [] { g_hostBuffer = Picture(5); std::remove(SweepFile().c_str()); },
       [] { TVN_WriteToFileRGBA32(g_hostBuffer.data(), kW, kH, SweepFile().c_str(), ".png", 96); }, FileBytes,
       [] { return std::vector<uint8_t>(); }},
      // Geometry: every layer rebuilt at the new size, or a reported
      // failure (layers that could not be rebuilt keep their old pixels).
      {"IPLResize", none, [] { TVN_IPLResize(kW / 2, kH / 2, "Lanczos3"); },
       [] { return Joined({PageGeometry(), LayerBytesAnySize(1), LayerBytesAnySize(2)}); }, nullptr, false},
      {"LuaFilterRun", none,
       [] { TVN_LuaFilterRun(LuaScript().c_str(), 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, layer2,
       nullptr},
  };
  // A few effects of each family through the dispatcher.
  for (const char* name : {"Copy to Buffer", "Smart Blur", "Value Blur", "Levels", "Auto Levels", "Adjust HSL",
                           "Basic Threshold", "Charcoal", "High Pass", "Edge3", "Glow", "Noise Reduction",
                           "Vignette", "Borderize", "Mirror", "Horizontal Flip", "Auto Tile", "Mask Detail"}) {
    bool listed = false;
    for (int32_t i = 0; i < TVN_IPLGetEffectCount(); ++i)
      listed |= TVN_IPLIsEffectAvailable(i) && std::strcmp(TVN_IPLGetEffectName(i), name) == 0;
    if (listed) cases.push_back({name, none, [name] { Effect(name, 300); }, layer2, nullptr});
  }
  return cases;
}

int64_t LiveHeapBytes() { return int64_t(mallinfo2().uordblks); }

// Layer `slot` of a fresh page, as the sweep's checks read it.
std::vector<uint8_t> LayerBytesOfPicture(int32_t slot) {
  FreshPage();
  return LayerBytes(slot);
}

bool Reported() { return g_messaged || std::strstr(TVN_GetLastError(), "Excpt") != nullptr; }

// The engine after a sweep: an opaque picture in, the same picture out.
void ExpectEngineUsable(const char* after) {
  FreshPage();
  std::vector<uint8_t> px = Picture(9);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  TVN_LoadRGBA32Layer(px.data(), kW * 4, 2, 0, 0, kW, kH, 0);
  EXPECT_EQ(LayerBytes(2), px) << "engine unusable after the sweep of " << after;
}

class AllocationFailureSweep : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    Disarm();
    TVN_DeleteImage();
    TVN_SetThreadCount(0);
  }
};

TEST_P(AllocationFailureSweep, EveryFailureIsReportedOrHarmless) {
  TVN_SetThreadCount(GetParam());
  // TVN_SWEEP_CASE=<name> sweeps that case alone.
  const char* only = std::getenv("TVN_SWEEP_CASE");
  long totalSweeps = 0, cases = 0;
  for (const Case& c : Cases()) {
    if (only && std::strcmp(only, c.name) != 0) continue;
    SCOPED_TRACE(c.name);
    ++cases;
    FreshPage();
    c.prepare();
    c.call();
    ASSERT_FALSE(Reported()) << c.name << " fails with memory to spare: " << TVN_GetLastError();
    const std::vector<uint8_t> reference = c.result();
    const std::vector<uint8_t> layer1 = LayerBytesOfPicture(1);
    // Blocks the sweep leaves behind: every failed call must give back what
    // it took, so the heap after the sweep is the heap before it.
    TVN_DeleteImage();
    const int64_t heapBefore = LiveHeapBytes();
    std::vector<uint8_t> alternative;
    if (c.fallback) {
      FreshPage();
      c.prepare();
      alternative = c.fallback();
    }
    for (bool sticky : {false, true}) {
      int reported = 0, sweeps = 0;
      for (long n = 1; n < 5000; ++n) {
        FreshPage();
        c.prepare();
        TVN_SetLastError("");
        g_messaged = false;
        Arm(n, sticky);
        try {
          c.call();
        } catch (...) {
          Disarm();
          ADD_FAILURE() << c.name << ": an exception left the entry point at allocation " << n
                        << (sticky ? " onwards" : "");
          continue;
        }
        const bool hit = Disarm();
        if (!hit) break;  // the call made fewer than n allocations: done
        ++sweeps;
        // The host's standard streams are the host's: no failure closes them.
        ASSERT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << c.name << ": allocation " << n << " closed stdout";
        ASSERT_NE(fcntl(STDERR_FILENO, F_GETFD), -1) << c.name << ": allocation " << n << " closed stderr";
        if (c.keepsLayer1)
          EXPECT_EQ(LayerBytes(1), layer1) << c.name << ": allocation " << n << " failed, layer 1 changed";
        if (Reported()) {
          ++reported;
          // A reported failure leaves the documented fallback (or, for the
          // brush shape, a cleared plane), never a half-made result.
          if (c.fallback) {
            const std::vector<uint8_t> got = c.result();
            const bool cleared = std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 0; });
            EXPECT_TRUE(got == alternative || cleared) << c.name << ": allocation " << n << " reported";
          }
          continue;
        }
        const std::vector<uint8_t> got = c.result();
        EXPECT_TRUE(got == reference || (c.fallback && got == alternative))
            << c.name << ": allocation " << n << (sticky ? " onwards" : "")
            << " failed, the picture changed and no failure was reported";
      }
      // Row transfers allocate nothing at all, loops included.
      totalSweeps += sweeps;
      RecordProperty(std::string(c.name) + "_allocations", sweeps);
      RecordProperty(std::string(c.name) + (sticky ? "_sticky" : "_single"), reported);
    }
    TVN_DeleteImage();
    EXPECT_LT(LiveHeapBytes() - heapBefore, int64_t(256) << 10) << c.name << ": blocks lost to failed calls";
    ExpectEngineUsable(c.name);
  }
  std::printf("allocation-failure sweep at %d thread(s): %ld entry-point cases, %ld failed allocations\n",
              GetParam(), cases, totalSweeps);
}

INSTANTIATE_TEST_SUITE_P(Threads, AllocationFailureSweep, ::testing::Values(1, 2, 4));

}  // namespace
