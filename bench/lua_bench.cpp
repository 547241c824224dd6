// Lua filter pixel calls: a filter that reads and writes every pixel of a
// 1024 x 1024 page (get_rgb, set_rgb), against the same loop in plain Lua
// whose two functions index a Lua table: what the interpreter needs for a
// call of its own, the floor the engine's calls are held to.
//
// BM_LuaFilterGetSetRGB reports "calls_per_s" and, as "x_plain_lua", how many
// times longer its run takes than the plain loop (goal: at most 1.5). Its
// time is the whole TVN_LuaFilterRun, state creation, buffer copy and the
// final load into the layer included, so the ratio errs on the high side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>
}

#include "core/alloc.h"
#include "core/state.h"
#include "imaging/state.h"
#include "goals.h"
#include "tolvane.h"

namespace {

constexpr int kSide = 1024;
constexpr double kCallsPerRun = 2.0 * kSide * kSide;

// The loop both measurements run; only the functions differ.
constexpr char kLoop[] =
    "for y = 0, height - 1 do\n"
    "  for x = 0, width - 1 do\n"
    "    local r, g, b = get_rgb(x, y)\n"
    "    set_rgb(x, y, b, g, r)\n"
    "  end\n"
    "end\n";

// get_rgb and set_rgb written in Lua over a table of bytes, as locals so
// that the calls cost what a call between Lua functions costs.
constexpr char kPlainFunctions[] =
    "local t, w = pixels, width\n"
    "local function get_rgb(x, y)\n"
    "  local i = (y * w + x) * 4\n"
    "  return t[i + 1] / 255, t[i + 2] / 255, t[i + 3] / 255\n"
    "end\n"
    "local function set_rgb(x, y, r, g, b)\n"
    "  local i = (y * w + x) * 4\n"
    "  t[i + 1], t[i + 2], t[i + 3] = r * 255, g * 255, b * 255\n"
    "end\n";

struct Clock {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

// A Lua state holding the page as a table of bytes and the plain loop as a
// loaded chunk.
struct PlainLua {
  lua_State* L = luaL_newstate();
  int chunk = LUA_NOREF;

  PlainLua() {
    luaL_openlibs(L);
    lua_pushnumber(L, kSide);
    lua_setglobal(L, "width");
    lua_pushnumber(L, kSide);
    lua_setglobal(L, "height");
    lua_createtable(L, kSide * kSide * 4, 0);
    for (int i = 1; i <= kSide * kSide * 4; ++i) {
      lua_pushnumber(L, (i * 7) & 255);
      lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "pixels");
    const std::string code = std::string(kPlainFunctions) + kLoop;
    if (luaL_loadstring(L, code.c_str()) != 0) std::fprintf(stderr, "plain loop: %s\n", lua_tostring(L, -1));
    chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~PlainLua() { lua_close(L); }

  void Run() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      std::fprintf(stderr, "plain loop: %s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  }
};

// Seconds of one plain loop, best of a few rounds.
double PlainSeconds() {
  static double best = 0;
  if (best > 0) return best;
  PlainLua plain;
  best = 1e9;
  for (int i = 0; i < 3; ++i) {
    Clock c;
    plain.Run();
    best = std::min(best, c.Seconds());
  }
  return best;
}

// A page with a current layer, both processing buffers and the filter file.
struct Page {
  std::string path;
  Page() {
    TVN_CreateImage(nullptr, kSide, kSide, 64, 0);
    bench::OwnPage(nullptr);
    TVN_CreateLayer(2, kSide, kSide);
    TVN_SetLayerOptions(2, 1, 0, 100.0f, "Normal");
    TVN_SetLayer(2);
    const int64_t bytes = tvn::PagePixels() * 4;
    for (tvn::SizedBuffer* b : {&tvn::SrcBuffer32, &tvn::DstBuffer32}) {
      *b = {tvn::x_NewCharUndoReduce(bytes), bytes};
      for (int64_t i = 0; i < bytes; ++i) b->data[i] = uint8_t(i * 7);
    }
    path = "/tmp/tvn_lua_bench_" + std::to_string(getpid()) + ".lua";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fputs(kLoop, f);
      std::fclose(f);
    }
  }
  ~Page() {
    std::remove(path.c_str());
    TVN_DeleteImage();
    bench::OwnPage(nullptr);
  }
  void Run() const { TVN_LuaFilterRun(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
};

void BM_LuaFilterGetSetRGB(benchmark::State& state) {
  Page page;
  Clock clock;
  for (auto _ : state) {
    page.Run();
    benchmark::ClobberMemory();
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  const double perRun = clock.Seconds() / iterations;
  state.counters["calls_per_s"] = benchmark::Counter(kCallsPerRun * iterations, benchmark::Counter::kIsRate);
  state.counters["x_plain_lua"] = perRun / PlainSeconds();
  bench::Goal("Lua get_rgb/set_rgb vs plain Lua", "every pixel of a 1024x1024 page", "Lua table loop", perRun,
              PlainSeconds(), 1.5);
}
BENCHMARK(BM_LuaFilterGetSetRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLuaTableGetSetRGB(benchmark::State& state) {
  PlainLua plain;
  for (auto _ : state) plain.Run();
  state.counters["calls_per_s"] =
      benchmark::Counter(kCallsPerRun * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLuaTableGetSetRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
