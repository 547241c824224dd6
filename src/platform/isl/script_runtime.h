// Inside the texture-script library: the Lua side. A script is compiled to
// check it and rendered in a fresh, sandboxed Lua 5.1 state that lives only
// for one call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/isl/isl.h"

namespace tvn::isl {

// One numbered effect with its values: an entry of the engine's chain or
// one queued by a script's effect(...) call.
struct ChainEntry {
  int number;
  int enabled;
  double values[kValueCount];
};

// Effects a script queued while it ran, applied to its picture afterwards.
struct ScriptEffects {
  int count;
  ChainEntry entries[kMaxEffects];
};

// The script line: parses "#!tvn-texture <width> <height>" (first line of a
// file, without its line break). Returns true with the sizes when valid.
bool parse_script_line(const char* line, size_t length, int* width, int* height);

// Compiles `code` (named `chunkName` in messages). On failure returns false
// and writes the message into error (errorSize bytes, always terminated).
bool compile_script(const char* code, size_t length, const char* chunkName, char* error, size_t errorSize);

// Runs `code` and calls its texel(x, y) for every pixel of the width x height
// picture, writing B, G, R, A bytes into `pixels`; records the effects the
// script queued in `queued`. Returns false with a message on any Lua error;
// `pixels` may then hold a partial picture.
bool render_script(const char* code, size_t length, const char* chunkName, int width, int height, uint8_t* pixels,
                   ScriptEffects* queued, char* error, size_t errorSize);

namespace detail {
// How long one render may run before it stops with an error (30 s unless
// set; tests shorten it).
void set_script_time_limit_ms(int ms);
int script_time_limit_ms();
}  // namespace detail

}  // namespace tvn::isl
