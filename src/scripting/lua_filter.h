// The Lua filter runtime: one fresh Lua 5.1 state per run in which the
// current layer is visible as SrcBuffer32, DstBuffer32 receives what the
// script writes, and the paint-script recorder functions are present.
//
// Lua 5.1 is built as C: a Lua error leaves a C function by longjmp, past any
// C++ destructor. The functions below that Lua calls therefore keep no object
// with a destructor alive across a Lua API call that can raise (anything that
// allocates: pushing strings, converting numbers to text), and none lets a C++
// exception reach Lua's frames.
#pragma once
#include <cstdint>

extern "C" {
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
}

namespace tvn {

// True while the script reads its own writes (single_buffer): every reading
// function then reads DstBuffer32, and the end of the run copies DstBuffer32
// back into SrcBuffer32.
extern uint8_t SingleBufferMode;

// The script-visible functions, in the order they are registered. Each list
// ends with {nullptr, nullptr}.
extern const luaL_Reg kPixelFunctions[];     // get_value .. single_buffer
extern const luaL_Reg kMiscFunctions[];      // progress .. bit_shfl
extern const luaL_Reg kPaintFunctions[];     // paint_open .. paint_rotate_brush (recorder)
extern const luaL_Reg kDebugFunctions[];     // output_debug_string

namespace fault {
// Test hook: when above 0, the Lua state of a run may hold at most this many
// bytes; an allocation beyond it fails as Lua's memory error, wherever it
// happens (setup, the script, a conversion inside an engine function).
extern int64_t LuaMemoryLimit;
}  // namespace fault

// Reads the number at a Lua stack index: non-numbers (nil, tables, strings
// that are not numerals) read as 0 and never raise.
inline lua_Number ArgNumber(lua_State* L, int index) { return lua_tonumber(L, index); }

}  // namespace tvn
