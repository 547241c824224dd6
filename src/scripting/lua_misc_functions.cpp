// The filter's helper functions: progress, message boxes, the Escape key,
// 32-bit bit operations and debugger output.
#include <cmath>
#include <cstdint>

#include "platform/system/message_sink.h"
#include "scripting/lua_filter.h"

namespace tvn {
namespace {

// Accepts and ignores whatever the script reports.
int Progress(lua_State*) { return 0; }

// lua_tostring converts a number argument in place and may raise a memory
// error; nothing here needs unwinding. Values without a text form show as
// empty strings.
int MessageBox(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  const char* caption = lua_tostring(L, 2);
  sys::show_message(caption, text);
  return 0;
}

int IsEscape(lua_State* L) {
  lua_pushnumber(L, sys::escape_pressed_since_last_query());
  return 1;
}

// trunc(v) as a 32-bit signed integer: the integer taken modulo 2^32, so
// 4294967295 is -1 as a script writing 0xFFFFFFFF means. The remainder is
// exact in floating point; NaN and infinities give 0.
int32_t Int32Of(lua_Number v) {
  if (v > -2147483649.0 && v < 2147483648.0) return int32_t(v);
  const double t = std::trunc(v);
  if (!std::isfinite(t)) return 0;
  double r = std::fmod(t, 4294967296.0);
  if (r < 0.0) r += 4294967296.0;
  return int32_t(uint32_t(r));
}

inline int32_t Arg32(lua_State* L, int i) { return Int32Of(lua_tonumber(L, i)); }

inline int PushInt(lua_State* L, int32_t v) {
  lua_pushnumber(L, lua_Number(v));
  return 1;
}

int BitNot(lua_State* L) { return PushInt(L, ~Arg32(L, 1)); }
int BitAnd(lua_State* L) { return PushInt(L, Arg32(L, 1) & Arg32(L, 2)); }
int BitOr(lua_State* L) { return PushInt(L, Arg32(L, 1) | Arg32(L, 2)); }
int BitXor(lua_State* L) { return PushInt(L, Arg32(L, 1) ^ Arg32(L, 2)); }

// Shift counts are taken mod 32 (their low five bits, negative counts too).
int BitShiftRight(lua_State* L) {
  const int32_t a = Arg32(L, 1);
  const int n = int(uint32_t(Arg32(L, 2)) & 31u);
  return PushInt(L, a >> n);  // arithmetic: the sign is copied in
}

int BitShiftLeft(lua_State* L) {
  const uint32_t a = uint32_t(Arg32(L, 1));
  const int n = int(uint32_t(Arg32(L, 2)) & 31u);
  return PushInt(L, int32_t(a << n));
}

int OutputDebugString(lua_State* L) {
  sys::debug_output(lua_tostring(L, 1));
  return 0;
}

}  // namespace

const luaL_Reg kMiscFunctions[] = {
    {"progress", Progress},
    {"message_box", MessageBox},
    {"is_escape", IsEscape},
    {"bit_not", BitNot},
    {"bit_and", BitAnd},
    {"bit_or", BitOr},
    {"bit_xor", BitXor},
    {"bit_shfr", BitShiftRight},
    {"bit_shfl", BitShiftLeft},
    {nullptr, nullptr},
};

const luaL_Reg kDebugFunctions[] = {
    {"output_debug_string", OutputDebugString},
    {nullptr, nullptr},
};

}  // namespace tvn
