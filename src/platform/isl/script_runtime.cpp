// The Lua side of the texture-script library.
//
// Lua 5.1 reports errors with longjmp, which skips C++ destructors. So the
// functions Lua calls (the helpers below and the render loop) hold only
// plain data, and everything that can raise a Lua error, library set-up
// included, runs under lua_cpcall. The C++ callers keep their own objects
// outside that protected call, where no longjmp reaches them.
#include "platform/isl/script_runtime.h"

extern "C" {
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/isl/effects.h"
#include "platform/isl/noise.h"

namespace tvn::isl {
namespace {

// A script may use this much memory; beyond it allocations fail and the
// script stops with a memory error instead of exhausting the process.
constexpr size_t kMemoryBudget = size_t(64) << 20;

// A render may run this long; a script past it (one that loops forever, say)
// stops with an error. Checked every kHookInstructions Lua instructions.
std::atomic<int> TimeLimitMs{30000};
constexpr int kHookInstructions = 10000;
thread_local std::chrono::steady_clock::time_point RenderDeadline;

void deadline_hook(lua_State* L, lua_Debug*) {
  if (std::chrono::steady_clock::now() > RenderDeadline)
    luaL_error(L, "the script ran longer than its limit of %d ms", TimeLimitMs.load());
}

struct Budget {
  size_t used;
  size_t limit;
};

void* budget_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  Budget* b = static_cast<Budget*>(ud);
  if (nsize == 0) {
    std::free(ptr);
    b->used -= osize;
    return nullptr;
  }
  if (nsize > osize && b->used + (nsize - osize) > b->limit) return nullptr;
  void* p = std::realloc(ptr, nsize);
  if (p) b->used = b->used - osize + nsize;
  return p;
}

void copy_message(const char* text, char* error, size_t errorSize) {
  if (!error || errorSize == 0) return;
  std::snprintf(error, errorSize, "%s", text ? text : "(error object is not a string)");
}

// Everything one render needs, reached by the Lua-called functions through
// a light userdata. Plain data only.
struct RenderJob {
  const char* code;
  size_t length;
  const char* chunkName;
  int width;
  int height;
  uint8_t* pixels;
  ScriptEffects* queued;
  uint64_t random;  // state of the script's math.random
};

RenderJob* job_of(lua_State* L) { return static_cast<RenderJob*>(lua_touserdata(L, lua_upvalueindex(1))); }

// An optional seed argument as 32 bits (whole part, wrapped).
uint32_t seed_arg(lua_State* L, int index) {
  double d = luaL_optnumber(L, index, 0.0);
  if (!std::isfinite(d)) return 0;
  d = std::clamp(std::trunc(d), -9.0e18, 9.0e18);
  return uint32_t(uint64_t(int64_t(d)));
}

// An optional period argument: whole cells, 0 (none) .. 16384.
int period_arg(lua_State* L, int index) {
  double d = luaL_optnumber(L, index, 0.0);
  if (!std::isfinite(d)) return 0;
  return int(std::clamp(std::trunc(d), 0.0, 16384.0));
}

int l_noise(lua_State* L) {
  double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  lua_pushnumber(L, value_noise(x, y, seed_arg(L, 3), period_arg(L, 4), period_arg(L, 5)));
  return 1;
}

int l_fbm(lua_State* L) {
  double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  double octaves = luaL_checknumber(L, 3);
  int n = std::isfinite(octaves) ? int(std::clamp(octaves, 1.0, 16.0)) : 1;
  lua_pushnumber(L, fbm_noise(x, y, n, seed_arg(L, 4), period_arg(L, 5), period_arg(L, 6)));
  return 1;
}

int l_perlin(lua_State* L) {
  double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  lua_pushnumber(L, gradient_noise(x, y, seed_arg(L, 3), period_arg(L, 4), period_arg(L, 5)));
  return 1;
}

int l_cellular(lua_State* L) {
  double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  lua_pushnumber(L, cellular_noise(x, y, seed_arg(L, 3), period_arg(L, 4), period_arg(L, 5)));
  return 1;
}

int l_clamp(lua_State* L) {
  double v = luaL_checknumber(L, 1), lo = luaL_checknumber(L, 2), hi = luaL_checknumber(L, 3);
  lua_pushnumber(L, v < lo ? lo : (v > hi ? hi : v));
  return 1;
}

int l_mix(lua_State* L) {
  double a = luaL_checknumber(L, 1), b = luaL_checknumber(L, 2), t = luaL_checknumber(L, 3);
  lua_pushnumber(L, a + (b - a) * t);
  return 1;
}

int l_smoothstep(lua_State* L) {
  double e0 = luaL_checknumber(L, 1), e1 = luaL_checknumber(L, 2), v = luaL_checknumber(L, 3);
  double t = e1 != e0 ? (v - e0) / (e1 - e0) : (v < e0 ? 0.0 : 1.0);
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  lua_pushnumber(L, t * t * (3.0 - 2.0 * t));
  return 1;
}

// ramp(t, { {pos, r, g, b}, ... }): the colour at t of a ramp through the
// stops (positions rising; t before the first or past the last takes that
// stop's colour). Returns r, g, b.
int l_ramp(lua_State* L) {
  const double t = luaL_checknumber(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  const int n = int(lua_objlen(L, 2));
  if (n < 1) return luaL_error(L, "ramp needs at least one stop");
  double prev[4] = {0, 0, 0, 0}, stop[4] = {0, 0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 2, i);
    if (!lua_istable(L, -1)) return luaL_error(L, "ramp stop %d is not a table {pos, r, g, b}", i);
    for (int k = 0; k < 4; ++k) {
      lua_rawgeti(L, -1, k + 1);
      if (!lua_isnumber(L, -1)) return luaL_error(L, "ramp stop %d needs four numbers", i);
      stop[k] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (t <= stop[0]) {
      double u = 0.0;
      if (i > 1 && stop[0] > prev[0]) u = (t - prev[0]) / (stop[0] - prev[0]);
      for (int k = 1; k < 4; ++k) lua_pushnumber(L, i > 1 ? prev[k] + (stop[k] - prev[k]) * u : stop[k]);
      return 3;
    }
    for (int k = 0; k < 4; ++k) prev[k] = stop[k];
  }
  for (int k = 1; k < 4; ++k) lua_pushnumber(L, stop[k]);
  return 3;
}

// effect(number, { [index] = value, ... }): queue a built-in effect for the
// rendered picture.
int l_effect(lua_State* L) {
  RenderJob* job = job_of(L);
  double n = luaL_checknumber(L, 1);
  if (!(n >= -1.0e9 && n <= 1.0e9) || n != std::floor(n) || !find_effect(int(n)))
    return luaL_error(L, "effect %f does not exist", n);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  if (job->queued->count >= kMaxEffects) return luaL_error(L, "too many effects (at most %d)", kMaxEffects);
  ChainEntry* e = &job->queued->entries[job->queued->count];
  e->number = int(n);
  e->enabled = 1;
  for (int i = 0; i < kValueCount; ++i) e->values[i] = 0.0;
  if (lua_istable(L, 2)) {
    for (int i = 0; i < kValueCount; ++i) {
      lua_rawgeti(L, 2, i);
      if (lua_isnumber(L, -1)) {
        e->values[i] = lua_tonumber(L, -1);
      } else if (!lua_isnil(L, -1)) {
        return luaL_error(L, "effect value %d is not a number", i);
      }
      lua_pop(L, 1);
    }
  }
  ++job->queued->count;
  return 0;
}

// math.random with Lua's own argument rules, from a generator owned by this
// render (the C library's rand() is shared with the rest of the process and
// would make pictures depend on whatever ran before).
int l_random(lua_State* L) {
  RenderJob* job = job_of(L);
  SeededRandom rng(job->random);
  double u = rng.unit();
  job->random = rng.state;
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, u);
      return 1;
    case 1: {
      double m = std::floor(luaL_checknumber(L, 1));
      luaL_argcheck(L, 1.0 <= m, 1, "interval is empty");
      lua_pushnumber(L, std::floor(u * m) + 1.0);
      return 1;
    }
    case 2: {
      double lo = std::floor(luaL_checknumber(L, 1)), hi = std::floor(luaL_checknumber(L, 2));
      luaL_argcheck(L, lo <= hi, 2, "interval is empty");
      lua_pushnumber(L, std::floor(u * (hi - lo + 1.0)) + lo);
      return 1;
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
}

int l_randomseed(lua_State* L) {
  double s = luaL_checknumber(L, 1);
  job_of(L)->random = std::isfinite(s) ? uint64_t(int64_t(std::clamp(std::trunc(s), -9.0e18, 9.0e18))) : 0;
  return 0;
}

int l_ignore(lua_State*) { return 0; }

// The standard libraries a texture needs, without file or process access.
void open_sandbox(lua_State* L, RenderJob* job) {
  static const struct {
    const char* name;
    lua_CFunction open;
  } kLibs[] = {{"", luaopen_base}, {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
               {LUA_MATHLIBNAME, luaopen_math}};
  for (const auto& lib : kLibs) {
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, l_ignore);
  lua_setglobal(L, "print");

  lua_getglobal(L, "math");
  lua_pushlightuserdata(L, job);
  lua_pushcclosure(L, l_random, 1);
  lua_setfield(L, -2, "random");
  lua_pushlightuserdata(L, job);
  lua_pushcclosure(L, l_randomseed, 1);
  lua_setfield(L, -2, "randomseed");
  lua_pop(L, 1);

  static const luaL_Reg kHelpers[] = {{"noise", l_noise},   {"fbm", l_fbm},   {"perlin", l_perlin},
                                      {"cellular", l_cellular}, {"clamp", l_clamp}, {"mix", l_mix},
                                      {"smoothstep", l_smoothstep}, {"ramp", l_ramp}};
  for (const luaL_Reg& r : kHelpers) {
    lua_pushcfunction(L, r.func);
    lua_setglobal(L, r.name);
  }
  lua_pushlightuserdata(L, job);
  lua_pushcclosure(L, l_effect, 1);
  lua_setglobal(L, "effect");
  lua_pushinteger(L, job->width);
  lua_setglobal(L, "width");
  lua_pushinteger(L, job->height);
  lua_setglobal(L, "height");
}

double channel_arg(lua_State* L, int index, int x, int y, bool optional) {
  if (optional && lua_isnil(L, index)) return 1.0;
  if (!lua_isnumber(L, index)) luaL_error(L, "texel(%d, %d) must return numbers r, g, b[, a]", x, y);
  return lua_tonumber(L, index);
}

// The whole render, under lua_cpcall: set-up, the script's main chunk, then
// texel for every pixel.
int render_main(lua_State* L) {
  RenderJob* job = static_cast<RenderJob*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  open_sandbox(L, job);
  if (luaL_loadbuffer(L, job->code, job->length, job->chunkName) != 0) return lua_error(L);
  lua_call(L, 0, 0);
  lua_getglobal(L, "texel");
  if (!lua_isfunction(L, -1)) return luaL_error(L, "the script defines no texel(x, y) function");
  const int texel = lua_gettop(L);
  for (int y = 0; y < job->height; ++y) {
    uint8_t* row = job->pixels + size_t(y) * size_t(job->width) * 4;
    for (int x = 0; x < job->width; ++x) {
      lua_pushvalue(L, texel);
      lua_pushinteger(L, x);
      lua_pushinteger(L, y);
      lua_call(L, 2, 4);
      double r = channel_arg(L, texel + 1, x, y, false);
      double g = channel_arg(L, texel + 2, x, y, false);
      double b = channel_arg(L, texel + 3, x, y, false);
      double a = channel_arg(L, texel + 4, x, y, true);
      uint8_t* p = row + size_t(x) * 4;
      p[0] = unit_to_byte(b);
      p[1] = unit_to_byte(g);
      p[2] = unit_to_byte(r);
      p[3] = unit_to_byte(a);
      lua_settop(L, texel);
    }
  }
  return 0;
}

}  // namespace

namespace detail {
void set_script_time_limit_ms(int ms) { TimeLimitMs.store(std::max(1, ms)); }
int script_time_limit_ms() { return TimeLimitMs.load(); }
}  // namespace detail

bool parse_script_line(const char* line, size_t length, int* width, int* height) {
  static const char kTag[] = "#!tvn-texture";
  const size_t tagLength = sizeof(kTag) - 1;
  if (length < tagLength || std::memcmp(line, kTag, tagLength) != 0) return false;
  size_t i = tagLength;
  int sizes[2];
  for (int k = 0; k < 2; ++k) {
    size_t blanks = 0;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i, ++blanks;
    if (blanks == 0) return false;
    int value = 0, digits = 0;
    while (i < length && line[i] >= '0' && line[i] <= '9') {
      if (++digits > 6) return false;
      value = value * 10 + (line[i] - '0');
      ++i;
    }
    if (digits == 0 || value < 1 || value > kMaxSide) return false;
    sizes[k] = value;
  }
  while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i != length) return false;
  *width = sizes[0];
  *height = sizes[1];
  return true;
}

bool compile_script(const char* code, size_t length, const char* chunkName, char* error, size_t errorSize) {
  Budget budget{0, kMemoryBudget};
  lua_State* L = lua_newstate(budget_alloc, &budget);
  if (!L) {
    copy_message("not enough memory for a Lua state", error, errorSize);
    return false;
  }
  // luaL_loadbuffer runs protected and reports failures as its result.
  int status = luaL_loadbuffer(L, code, length, chunkName);
  if (status != 0) copy_message(lua_tostring(L, -1), error, errorSize);
  lua_close(L);
  return status == 0;
}

bool render_script(const char* code, size_t length, const char* chunkName, int width, int height, uint8_t* pixels,
                   ScriptEffects* queued, char* error, size_t errorSize) {
  Budget budget{0, kMemoryBudget};
  lua_State* L = lua_newstate(budget_alloc, &budget);
  if (!L) {
    copy_message("not enough memory for a Lua state", error, errorSize);
    return false;
  }
  queued->count = 0;
  RenderJob job{code, length, chunkName, width, height, pixels, queued, 0};
  RenderDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeLimitMs.load());
  lua_sethook(L, deadline_hook, LUA_MASKCOUNT, kHookInstructions);
  int status = lua_cpcall(L, render_main, &job);
  if (status != 0) copy_message(lua_tostring(L, -1), error, errorSize);
  lua_close(L);
  return status == 0;
}

}  // namespace tvn::isl
