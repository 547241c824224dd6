// Every entry point of tolvane.h, taken from the header itself, called with
// bad arguments: each argument in turn is replaced in an otherwise valid call
// on a live page by the values a careless or hostile host passes (nulls,
// empty and unknown strings, -1, 0, huge and minimum integers, NaN and
// infinities, slots 272 and -1, positions off the page). Every call must
// return, and the engine must load and read back a picture exactly after
// each entry point's sweep. Each entry point is also called once with no page
// at all.
//
// Buffers: an entry point whose contract is that the caller passes a buffer
// of a given size gets one. Pointer arguments point into the middle of a
// 12 MB arena, which holds whatever page-sized or caller-sized block a valid
// call needs; the arguments that say how big the caller's buffer is
// (widths, heights, row bytes, counts, lengths) are varied within that arena
// with the buffers given, and beyond it only with every pointer null, so the
// sweep never blames the engine for a caller's short buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "reliability_entry_points.h"

namespace {

using tvn_sweep::Args;
using tvn_sweep::Entry;
using tvn_sweep::Kind;
using tvn_sweep::Result;
using tvn_sweep::IsSizing;
using tvn_sweep::Picture;

constexpr int32_t kW = 32, kH = 24, kBrush = 16;
constexpr size_t kArenaBytes = size_t(12) << 20;
constexpr size_t kArenaMiddle = size_t(4) << 20;
constexpr size_t kRefill = size_t(64) << 10;  // bytes around the pointer restored before each call

void QuietSink(const char*, const char*, void*) {}

struct Files {
  std::string dir, png, lua, out;
  Files() {
    dir = ::testing::TempDir() + "tvn_bad_args/";
    std::string mk = "mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(mk.c_str()), 0);
    png = dir + "picture.png";
    lua = dir + "filter.lua";
    out = dir + "written.png";
    const std::vector<uint8_t> px = Picture(11, 16 * 16 * 4);
    tvn::imaging::write_png(png.c_str(), px.data(), 16, 16, 16 * 4, 6, 0, 0);
    if (FILE* f = std::fopen(lua.c_str(), "w")) {
      std::fputs(
          "for y = bound_y0, bound_y1 do\n"
          "  for x = bound_x0, bound_x1 do\n"
          "    local r, g, b = get_rgb(x, y)\n"
          "    set_rgb(x, y, b, r, g * sliderVal1)\n"
          "  end\n"
          "end\n",
          f);
      std::fclose(f);
    }
  }
};
const Files& TheFiles() {
  static const Files files;
  return files;
}

// The page every bad call is varied on: four layers with pictures, layer 2
// current, a paint layer, processing buffers, a mask, blend buffers, an image
// brush and one undo step.
void LivePage() {
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, kBrush, 0);
  TVN_SetMessageSink(QuietSink, nullptr);
  TVN_SetStartDir(TheFiles().dir.c_str());
  TVN_SetRandomSeed(3);
  for (int32_t slot = 0; slot < 4; ++slot) {
    TVN_CreateLayer(slot, kW, kH);
    const std::vector<uint8_t> px = Picture(slot + 1, size_t(kW) * kH * 4);
    TVN_LoadRGBA32Layer(px.data(), kW * 4, slot, 0, 0, kW, kH, 0);
  }
  TVN_SetLayer(2);
  TVN_CreatePaintLayer(100.0f, 100.0f, "Normal");
  TVN_SetViewSize(kW, kH);
  TVN_IPLAllocSrcBuffer32();
  TVN_IPLAllocDstBuffer32();
  std::vector<uint8_t> mask = Picture(9, size_t(kW) * kH * 2);
  TVN_SetMaskData16(reinterpret_cast<const uint16_t*>(mask.data()));
  TVN_EnableMask(1);
  TVN_SetBlendBufferCount(2);
  TVN_SelectBlendBuffer(0);
  TVN_SetSize(8);
  TVN_SetScaleSize(8);
  const std::vector<uint8_t> brush = Picture(5, 8 * 8 * 4);
  TVN_LoadImageBrushFromRGBA32(brush.data(), 8, 8);
  TVN_SaveUndoBuffer(1, 1);
  TVN_DrawDabGrit(10, 10, 0xC000, 0x4000, 0x2000);
}

// ---- valid arguments ------------------------------------------------------------

int32_t ValidInt(const std::string& n) {
  static const std::map<std::string, int32_t> byName = {
      {"width", kW}, {"height", kH}, {"w", kW}, {"h", kH}, {"rowBytes", kW * 8}, {"dstRowBytes", kW * 8},
      {"srcRowBytes", kW * 8}, {"dstStride", kW * 3}, {"rowPixels", kW}, {"count", kW}, {"bytes", 64},
      {"capacity", int32_t(kArenaBytes - kArenaMiddle)}, {"length", 64}, {"maxBrushSize", kBrush},
      {"reserved", 0}, {"masked", 0}, {"x", 3}, {"y", 2}, {"x0", 1}, {"y0", 1}, {"x1", 12}, {"y1", 9},
      {"x2", 8}, {"y2", 12}, {"x3", 20}, {"y3", 4}, {"row", 3}, {"slot", 2}, {"layer", 2}, {"srcSlot", 3},
      {"dstSlot", 2}, {"slotA", 2}, {"slotB", 3}, {"srcLayer", 3}, {"dstLayer", 2}, {"n", 2}, {"i", 1},
      {"size", 8}, {"scaled", 8}, {"seed", 5}, {"opacity", 128}, {"mode", 1}, {"kind", 0}, {"level", 100},
      {"percent", 50}, {"megabytes", 8}, {"kilobytes", 64}, {"setting", 6}, {"angle", 30}, {"degrees", 30},
      {"shapeAngle", 30}, {"variant", 0}, {"p7", 0}, {"p8", 0}, {"amount", 128}, {"s", 128}, {"value", 1},
  };
  auto it = byName.find(n);
  if (it != byName.end()) return it->second;
  if (n.size() >= 2 && n.find("16") != std::string::npos) return 0x8000;  // r16, g16, ...
  return 100;  // colours, sliders, levels, flags' low bytes: a middling on-value
}

float ValidFloat(const std::string& n) {
  if (n == "shapeScale" || n == "scaleF") return 1.0f;
  if (n == "fraction") return 0.5f;
  if (n == "x") return 2.5f;
  return 50.0f;
}

const char* ValidString(const std::string& entry, const std::string& n) {
  const Files& f = TheFiles();
  if (entry == "TVN_SaveImageBrush") return f.out.c_str();
  if (entry == "TVN_CombineMask") return "Subtract";
  if (entry == "TVN_SetStartDir") return f.dir.c_str();
  if (n == "effectName") return "Gaussian Blur";
  if (n == "modeName") return "Multiply";
  if (n == "scriptPath") return f.lua.c_str();
  if (n == "text") return "text";
  return f.png.c_str();  // files, shape and grit sources
}

class Arenas {
 public:
  Arenas() : pattern_(Picture(21, 2 * kRefill)) {}
  void* At(int i) {
    while (int(arenas_.size()) <= i) arenas_.emplace_back(kArenaBytes);
    uint8_t* middle = arenas_[i].data() + kArenaMiddle;
    std::memcpy(middle - kRefill, pattern_.data(), 2 * kRefill);
    return middle;
  }

 private:
  std::vector<std::vector<uint8_t>> arenas_;
  std::vector<uint8_t> pattern_;
};

Args ValidArgs(const Entry& e, Arenas& arenas) {
  Args a;
  int ptrs = 0;
  for (size_t i = 0; i < e.params.size(); ++i) {
    const std::string n = e.params[i].name;
    switch (e.params[i].kind) {
      case Kind::I32: a.i32[i] = ValidInt(n); break;
      case Kind::U32: a.u32[i] = n == "i" ? 3u : 0x8000u; break;
      case Kind::F32: a.f32[i] = ValidFloat(n); break;
      case Kind::F64: a.f64[i] = 10.0; break;
      case Kind::Str: a.str[i] = ValidString(e.name, n); break;
      case Kind::Sink: a.sink = QuietSink; break;
      case Kind::Ptr: a.ptr[i] = (n == "window" || n == "user") ? nullptr : arenas.At(ptrs++); break;
      case Kind::Fn: break;  // callbacks are always null in the sweep
    }
  }
  const std::string name = e.name;
  // Entry points whose valid pointer is not just a buffer.
  if (name == "TVN_Free") a.ptr[0] = TVN_Alloc(64);
  if (name == "TVN_LoadRGBA32LayerCompressed")
    a.i32[2] = TVN_GetRGBA32LayerCompressed(static_cast<uint8_t*>(a.ptr[0]), 0,
                                            int32_t(kArenaBytes - kArenaMiddle), 1, 6);
  return a;
}

void AfterCall(const Entry& e, const Args& a, const Result& r) {
  const std::string name = e.name;
  if (name == "TVN_Alloc" && r.pointer) TVN_Free(const_cast<void*>(r.pointer));
  if (name == "TVN_SetThreadCount") TVN_SetThreadCount(2);
  if (r.isString && r.pointer) (void)std::strlen(static_cast<const char*>(r.pointer));
  (void)std::strlen(TVN_GetLastError());
}

// ---- bad values ----------------------------------------------------------------------

struct Bad {
  std::string label;
  std::function<void(Args&, size_t)> apply;
  bool nullPointers = false;  // a size beyond any buffer: passed with every pointer null
};

std::vector<Bad> BadValues(const Entry& e, size_t i) {
  std::vector<Bad> out;
  const std::string n = e.params[i].name;
  auto i32 = [&](int32_t v, bool nulls) {
    out.push_back({std::to_string(v), [v](Args& a, size_t k) { a.i32[k] = v; }, nulls});
  };
  auto f32 = [&](float v) {
    out.push_back({std::to_string(v), [v](Args& a, size_t k) { a.f32[k] = v; }});
  };
  auto f64 = [&](double v) {
    out.push_back({std::to_string(v), [v](Args& a, size_t k) { a.f64[k] = v; }});
  };
  static const std::string longText(5000, 'x');
  switch (e.params[i].kind) {
    case Kind::I32:
      for (int32_t v : {0, -1, 1, 272, 4096}) i32(v, false);
      for (int32_t v : {1 << 30, INT_MAX, INT_MIN}) i32(v, IsSizing(e, n));
      break;
    case Kind::U32:
      for (uint32_t v : {0u, 272u, 0x80000000u, 0xFFFFFFFFu})
        out.push_back({std::to_string(v), [v](Args& a, size_t k) { a.u32[k] = v; }});
      break;
    case Kind::F32:
      for (float v : {NAN, INFINITY, -INFINITY, -1.0f, 0.0f, 1e30f, -1e30f, 1e-40f}) f32(v);
      break;
    case Kind::F64:
      for (double v : {double(NAN), double(INFINITY), -double(INFINITY), -1.0, 0.0, 1e300, -1e300}) f64(v);
      break;
    case Kind::Str: {
      const Files& f = TheFiles();
      const char* wrongFile = n == "scriptPath" ? f.png.c_str() : f.lua.c_str();
      for (const char* v : {static_cast<const char*>(nullptr), "", "No Such Name", longText.c_str(), "/",
                            "/nonexistent/dir/file.png", wrongFile})
        out.push_back({v ? std::string(v).substr(0, 40) : "null", [v](Args& a, size_t k) { a.str[k] = v; }});
      break;
    }
    case Kind::Ptr:
      out.push_back({"null", [](Args& a, size_t k) { a.ptr[k] = nullptr; }});
      break;
    case Kind::Sink:
      out.push_back({"null", [](Args& a, size_t) { a.sink = nullptr; }});
      break;
    case Kind::Fn:
      break;
  }
  return out;
}

// The engine after a sweep: a page is made, an opaque picture loaded into a
// layer reads back exactly, and layer creation reports no failure.
::testing::AssertionResult EngineUsable() {
  TVN_SetLastError("");
  TVN_DeleteImage();
  TVN_CreateImage(nullptr, kW, kH, kBrush, 0);
  if (TVN_GetPageWidth() != kW || TVN_GetPageHeight() != kH) return ::testing::AssertionFailure() << "no page";
  TVN_CreateLayer(1, kW, kH);
  std::vector<uint8_t> px = Picture(4, size_t(kW) * kH * 4), back(px.size());
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  TVN_LoadRGBA32Layer(px.data(), kW * 4, 1, 0, 0, kW, kH, 0);
  TVN_GetRGBA32Layer(back.data(), kW * 4, 1);
  if (back != px) return ::testing::AssertionFailure() << "a loaded picture reads back changed";
  if (std::strstr(TVN_GetLastError(), "Excpt"))
    return ::testing::AssertionFailure() << "failure reported: " << TVN_GetLastError();
  return ::testing::AssertionSuccess();
}

class ReliabilityBadArguments : public ::testing::Test {
 protected:
  // Relative names the sweep passes ("No Such Name") land in the sweep's
  // own directory.
  void SetUp() override {
    TVN_SetThreadCount(2);
    char here[4096];
    if (getcwd(here, sizeof here)) cwd_ = here;
    ASSERT_EQ(chdir(TheFiles().dir.c_str()), 0);
  }
  void TearDown() override {
    if (!cwd_.empty()) EXPECT_EQ(chdir(cwd_.c_str()), 0);
    TVN_DeleteImage();
    TVN_SetMessageSink(nullptr, nullptr);
    TVN_SetThreadCount(0);
    TVN_SetLastError("");
  }
  std::string cwd_;
};

// The header really is read: the table holds entry points of every section.
TEST_F(ReliabilityBadArguments, TableCoversTheWholeHeader) {
  const auto& all = tvn_sweep::AllEntryPoints();
  EXPECT_GT(all.size(), 250u);
  std::set<std::string> names;
  for (const Entry& e : all) EXPECT_TRUE(names.insert(e.name).second) << e.name << " listed twice";
  for (const char* n : {"TVN_CreateImage", "TVN_IPLImageProcess", "TVN_LuaFilterRun", "TVN_Undo",
                        "TVN_RLEUncompressRGBA32ToRGBA64", "TVN_GetPageHeight", "BankAdrs"})
    EXPECT_TRUE(names.count(n)) << n;
}

// The whole sweep; problems are written to standard error and counted.
int SweepEveryEntryPoint() {
  // TVN_SWEEP_TRACE=1 names each call before it is made, to find the one
  // that takes the process down.
  const bool trace = std::getenv("TVN_SWEEP_TRACE") != nullptr;
  Arenas arenas;
  long calls = 0;
  int problems = 0;
  for (const Entry& e : tvn_sweep::AllEntryPoints()) {
    // The valid call itself, on a page and with no page at all.
    for (bool page : {true, false}) {
      if (page) LivePage(); else TVN_DeleteImage();
      const Args a = ValidArgs(e, arenas);
      AfterCall(e, a, e.call(a));
      ++calls;
    }
    for (size_t i = 0; i < e.params.size(); ++i) {
      for (const Bad& bad : BadValues(e, i)) {
        if (trace) std::fprintf(stderr, "%s %s = %s\n", e.name, e.params[i].name, bad.label.c_str());
        LivePage();
        Args a = ValidArgs(e, arenas);
        void* taken = std::string(e.name) == "TVN_Free" ? a.ptr[0] : nullptr;
        bad.apply(a, i);
        if (bad.nullPointers)
          for (size_t k = 0; k < e.params.size(); ++k)
            if (e.params[k].kind == Kind::Ptr) a.ptr[k] = nullptr;
        AfterCall(e, a, e.call(a));
        if (taken && a.ptr[0] != taken) TVN_Free(taken);
        ++calls;
      }
    }
    const ::testing::AssertionResult usable = EngineUsable();
    if (!usable) {
      std::fprintf(stderr, "engine unusable after the sweep of %s: %s\n", e.name, usable.message());
      ++problems;
    }
  }
  std::printf("bad-argument sweep: %zu entry points, %ld calls\n", tvn_sweep::AllEntryPoints().size(), calls);
  return problems;
}

// The sweep leaves the engine's settings wherever the last bad value put
// them, so it runs in a process of its own (re-run of this test alone):
// the tests after it see a fresh engine.
TEST_F(ReliabilityBadArguments, EveryEntryPointSurvivesEveryBadArgument) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(SweepEveryEntryPoint() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
