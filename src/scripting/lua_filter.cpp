// TVN_LuaFilterRun: one filter script run in a fresh Lua state.
//
// Everything that can raise a Lua error — opening the libraries, registering
// the functions and globals, loading the file, the script itself — runs
// inside one lua_cpcall, so no error ever reaches Lua's panic handler (which
// would end the process) and every failure arrives here as a status with its
// message on the stack.
#include "scripting/lua_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lua5.1/lualib.h>
}

#include "core/guard.h"
#include "core/state.h"
#include "imaging/state.h"
#include "platform/system/message_sink.h"
#include "scripting/paint_recorder.h"
#include "tolvane.h"

namespace tvn {

namespace fault {
int64_t LuaMemoryLimit = 0;
}

namespace {

constexpr const char kErrorCaption[] = "Lua Script Error";

// The state's allocator: the C library's, as Lua's own, with a count of the
// bytes held so that the test limit can refuse growth.
struct LuaMemory {
  int64_t used;
  int64_t limit;
};

void* LuaAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
  LuaMemory* m = static_cast<LuaMemory*>(ud);
  if (!ptr) oldSize = 0;
  if (newSize == 0) {
    std::free(ptr);
    m->used -= int64_t(oldSize);
    return nullptr;
  }
  if (m->limit > 0 && newSize > oldSize && m->used + int64_t(newSize - oldSize) > m->limit) return nullptr;
  void* p = std::realloc(ptr, newSize);
  if (p) m->used += int64_t(newSize) - int64_t(oldSize);
  return p;
}

struct RunArgs {
  const char* path;
  int32_t variant;
  int32_t sliders[6];
  int32_t styles[2];
  int32_t flags[6];
};

void Register(lua_State* L, const luaL_Reg* functions) {
  for (; functions->name; ++functions) lua_register(L, functions->name, functions->func);
}

void SetNumber(lua_State* L, const char* name, lua_Number v) {
  lua_pushnumber(L, v);
  lua_setglobal(L, name);
}

void SetIndexedNumber(lua_State* L, const char* stem, int k, lua_Number v) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", stem, k);
  SetNumber(L, name, v);
}

// The blend-mode numbers scripts pass to merge, in number order.
constexpr const char* kMergeNames[] = {
    "MERGE_NORMAL",     "MERGE_MULTIPLY",   "MERGE_SCREEN",     "MERGE_DARKEN",     "MERGE_LIGHTEN",
    "MERGE_DIFFERENCE", "MERGE_NEGATION",   "MERGE_EXCLUSION",  "MERGE_AND",        "MERGE_OR",
    "MERGE_XOR",        "MERGE_OVERLAY",    "MERGE_HARD_LIGHT", "MERGE_SOFT_LIGHT", "MERGE_DODGE",
    "MERGE_BURN",       "MERGE_REFLECT",    "MERGE_GLOW",       "MERGE_ADD",        "MERGE_SUBTRACT",
    "MERGE_COLOR",      "MERGE_HARD_COLOR", "MERGE_COLORIZE",   "MERGE_HSL_HUE",    "MERGE_HSL_SAT",
    "MERGE_HSL_LUM",    "MERGE_HSL_COLOR",  "MERGE_TEXTURIZE",  "MERGE_TEXTURIZE2", "MERGE_TEXTURIZE3",
    "MERGE_SILHOUETTE",
};

// The finaliser of the io library's file handles, put in place of the
// library's own before the state closes. The library gives each file the
// close function of its kind through the file's environment, and its
// standard files (stdin, stdout, stderr) one that does not close; but when
// memory runs out while the library is being opened, a standard file can be
// left with the closing kind, and closing the state would then close the
// host's own stream. This one closes as the library does, never a standard
// stream.
int CloseFileButNotTheHosts(lua_State* L) {
  FILE** f = static_cast<FILE**>(lua_touserdata(L, 1));
  if (!f || !*f) return 0;
  if (*f == stdin || *f == stdout || *f == stderr) {
    *f = nullptr;
    return 0;
  }
  lua_getfenv(L, 1);
  lua_getfield(L, -1, "__close");
  const lua_CFunction close = lua_tocfunction(L, -1);
  return close ? close(L) : 0;
}

// Registry references (integer keys, so that reading them back allocates
// nothing) to that finaliser and to the io library's file metatable, made
// before the libraries are opened; LUA_NOREF while not made.
int FileFinaliserRef = LUA_NOREF;
int FileMetatableRef = LUA_NOREF;

// Swaps the finaliser in before the state closes. Nothing here allocates
// (no Lua error can happen outside protection): the references are integer
// keys, "__gc" is a name every state holds, and only a field that exists is
// replaced.
void GuardHostStreams(lua_State* L) {
  if (FileFinaliserRef == LUA_NOREF || FileMetatableRef == LUA_NOREF) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, FileMetatableRef);
  lua_getfield(L, -1, "__gc");
  const bool present = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (present) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, FileFinaliserRef);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
}

// The protected part of the run: the state's contents, then the script.
// Runs under lua_cpcall; the error value of any failure is left for the
// caller.
int ProtectedRun(lua_State* L) {
  const RunArgs* a = static_cast<const RunArgs*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  // Made before the libraries, so that they are there whatever the
  // libraries leave: the io library takes up the metatable made here.
  lua_pushcfunction(L, CloseFileButNotTheHosts);
  FileFinaliserRef = luaL_ref(L, LUA_REGISTRYINDEX);
  luaL_newmetatable(L, LUA_FILEHANDLE);
  FileMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  luaL_openlibs(L);

  Register(L, kPixelFunctions);
  Register(L, kMiscFunctions);
  Register(L, kPaintFunctions);
  Register(L, kDebugFunctions);

  SetNumber(L, "width", PageWidth);
  SetNumber(L, "height", PageHeight);
  SetNumber(L, "bound_x0", 0);
  SetNumber(L, "bound_y0", 0);
  SetNumber(L, "bound_x1", PageWidth - 1);
  SetNumber(L, "bound_y1", PageHeight - 1);
  SetNumber(L, "variantVal", a->variant);
  for (int k = 0; k < 6; ++k) SetIndexedNumber(L, "sliderVal", k + 1, a->sliders[k] * 0.001);
  for (int k = 0; k < 6; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "flagVal%d", k + 1);
    lua_pushboolean(L, uint8_t(a->flags[k]) != 0);
    lua_setglobal(L, name);
  }
  for (int k = 0; k < 2; ++k) SetIndexedNumber(L, "styleVal", k + 1, lua_Number(a->styles[k]) + 1);
  for (int m = 0; m < int(sizeof kMergeNames / sizeof kMergeNames[0]); ++m) SetNumber(L, kMergeNames[m], m);

  // Lua's file loader: text or precompiled chunk, a first "#" line skipped.
  // Its message (for a missing file, that it cannot open it) becomes the
  // error value.
  if (luaL_loadfile(L, a->path) != 0) lua_error(L);
  lua_call(L, 0, 1);
  return 0;
}

// The error value's text without allocating: strings as they are, numbers as
// Lua writes them, anything else (a table, nil) as an empty text.
void ShowError(lua_State* L) {
  char number[64];
  const char* text = "";
  if (lua_type(L, -1) == LUA_TSTRING) {
    text = lua_tostring(L, -1);
  } else if (lua_type(L, -1) == LUA_TNUMBER) {
    std::snprintf(number, sizeof number, LUA_NUMBER_FMT, lua_tonumber(L, -1));
    text = number;
  }
  sys::show_message(kErrorCaption, text);
}

bool BufferReady(const SizedBuffer& b) { return b.data && b.size >= PagePixels() * 4; }

void Run(const RunArgs& args) {
  if (!BufferReady(SrcBuffer32) || !BufferReady(DstBuffer32) || PagePixels() <= 0) return;
  const size_t bytes = size_t(PagePixels() * 4);
  SingleBufferMode = 0;
  std::memcpy(DstBuffer32.data, SrcBuffer32.data, bytes);

  FileFinaliserRef = FileMetatableRef = LUA_NOREF;
  LuaMemory memory{0, fault::LuaMemoryLimit};
  lua_State* L = lua_newstate(LuaAlloc, &memory);
  if (!L) {
    sys::show_message(kErrorCaption, "not enough memory");
  } else if (lua_cpcall(L, ProtectedRun, const_cast<RunArgs*>(&args)) != 0) {
    ShowError(L);
  } else {
    TVN_LoadRGBA32(DstBuffer32.data, PageWidth * 4, 1);
  }

  if (SingleBufferMode) std::memcpy(SrcBuffer32.data, DstBuffer32.data, bytes);
  ClosePaintScript();
  if (L) {
    GuardHostStreams(L);
    lua_close(L);
    // Finalisers run by lua_close are script code too: one may have opened
    // a paint script again, which must not outlive the run either.
    ClosePaintScript();
  }
}

}  // namespace
}  // namespace tvn

using namespace tvn;

extern "C" {

TVN_API void TVN_LuaFilterRun(const char* scriptPath, int32_t variant, int32_t slider1, int32_t slider2,
                              int32_t slider3, int32_t slider4, int32_t slider5, int32_t slider6,
                              int32_t style1, int32_t style2, int32_t flag1, int32_t flag2, int32_t flag3,
                              int32_t flag4, int32_t flag5, int32_t flag6) {
  Guard("LuaFilterRun", [&] {
    // Lua reads standard input for a null file name; the host has none to give.
    if (!scriptPath) return;
    const RunArgs args{scriptPath,
                       variant,
                       {slider1, slider2, slider3, slider4, slider5, slider6},
                       {style1, style2},
                       {flag1, flag2, flag3, flag4, flag5, flag6}};
    Run(args);
  });
}

}  // extern "C"
