// The texture-script library: renders texture scripts into pictures and runs
// numbered built-in effects over an image.
//
// Every use is bracketed by initialize() ... finish(). Inside a bracket the
// engine either renders a script
//     load_script_from_file(path); init_buffers();
//     read_script_header_from_file(path, header); execute_script(buffer);
// or runs numbered effects on an image it owns
//     add_effect(number, 1); set_effect_value(0, index, value) ...;
//     execute_script_on_image(pixels, width, height);
// All calls return non-zero on success and 0 on failure; a failed call
// leaves the caller's pixels as they were. Pixels are 4 bytes each, in
// B, G, R, A order, rows packed (row stride = width x 4).
//
// Script files (shipped with the extension .tvt; the name does not matter).
// The first line is exactly
//     #!tvn-texture <width> <height>
// (decimal sizes 1..kMaxSide, trailing blanks allowed); the rest is Lua 5.1
// that defines texel(x, y), called once a pixel with x in 0..width-1 and y in
// 0..height-1 (y grows downwards), returning r, g, b[, a] in 0..1 (a defaults
// to 1; values are clamped and rounded to the nearest byte). A file without
// that first line is not a script, so image files are refused and callers
// fall back to their image loaders. Besides Lua's base, string, table and
// math libraries (no file access; math.random is deterministic, seeded 0 at
// every render) the script sees:
//     width, height                  the picture's size
//     noise(x, y[, seed[, px, py]])  value noise, 0..1, one lattice cell a unit
//     fbm(x, y, octaves[, seed[, px, py]])
//                                    octaves (1..16) of noise, 0..1
//     perlin(x, y[, seed[, px, py]]) gradient noise, -1..1
//     cellular(x, y[, seed[, px, py]])
//                                    distance to the nearest feature point
//                                    (one point a unit cell), about 0..1.2
//   px, py (whole cells, 0 = none) make the noise repeat every px cells
//   across and py down, so a picture spanning whole periods tiles without
//   seams.
//     clamp(v, lo, hi), mix(a, b, t), smoothstep(e0, e1, v)
//     ramp(t, { {pos, r, g, b}, ... })  colour ramp through the stops
//                                    (positions rising), returns r, g, b
//     effect(number, { [index] = value, ... })
//                                    queues a numbered effect that runs on the
//                                    rendered picture after texel, in order
// Rendering is deterministic: the same script gives the same bytes. A render
// that runs past its time limit (30 s) stops with an error, as a script
// error does.
#pragma once
#include <cstdint>

namespace tvn::isl {

constexpr int kHeaderBytes = 64;     // size of the record read_script_header_from_file fills
constexpr int kMaxSide = 8192;       // largest script width or height
constexpr int kValueCount = 32;      // value indices 0..31 of an effect
constexpr int kMaxEffects = 16;      // effects in one chain (engine's or a script's)

// Opens a bracket: forgets any loaded script and effect chain. Returns 1.
int initialize();
// Closes the bracket and releases everything the library holds. Returns 1.
int finish();

// A bracket closed on every way out of the scope that opened it.
struct Bracket {
  int ok;
  Bracket() : ok(initialize()) {}
  ~Bracket() { finish(); }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;
};

// Loads the script file `path`: non-zero when its first line is the script
// line above with valid sizes and the Lua code compiles. Anything else (an
// image file, a missing file, a syntax error) is not a script: 0, and no
// script stays loaded.
int load_script_from_file(const char* path);

// Readies the loaded script for rendering. Non-zero when a script is loaded.
int init_buffers();

// Fills the kHeaderBytes record at `header` from the script line of `path`:
//   bytes 0..7    "TVNTEX1\0"
//   bytes 8..11   int32 record size (64)
//   bytes 12..15  int32 bytes a pixel (4)
//   bytes 16..19  int32 width
//   bytes 20..23  int32 height
//   bytes 24..27  int32 row bytes (width x 4)
//   bytes 28..63  zero
// Returns 0 (and zeroes the record) when the file is not a script.
int read_script_header_from_file(const char* path, uint8_t* header);

// Renders the loaded script into `buffer` (width x height pixels of the
// script line, B, G, R, A). The whole render happens in a fresh Lua state
// that is closed before returning; a Lua error, a missing texel, a texel that
// returns no numbers or a script past its memory budget returns 0 and leaves
// `buffer` untouched (last_error() tells why).
int execute_script(uint8_t* buffer);

// Appends effect `number` to the chain with all its values 0. The effects
// and what their values mean are listed at the top of effects_geometry.cpp
// (6, 13, 16, 17, 18, 22, 39, 49, 50, 51, 52, 54, 56), effects_generators.cpp
// (1, 2, 3, 4, 5, 11, 20, 21, 24, 37, 42, 43, 55, 58, 59) and
// effects_filters.cpp (19, 23, 25, 26, 27, 28). `enabled` 0
// keeps the place in the chain but skips the effect when it runs. Returns 0
// for an unknown number, a full chain or outside a bracket.
int add_effect(int number, int enabled);

// Sets value `index` (0..kValueCount-1) of an effect of the chain; `effect`
// counts back from the last one added (0 = the last one). Returns 0 when
// there is no such effect or index.
int set_effect_value(int effect, int index, double value);

// Runs the chain (the effects added since initialize) over the image in
// place, in the order they were added; the size never changes. Returns 0 for
// a null image, a size outside 1..65535 a side, or a failure of any effect,
// and then the image is unchanged.
int execute_script_on_image(uint8_t* pixels, int width, int height);

// Runs the chain over `count` images of one size, each exactly as
// execute_script_on_image would run it on its own; a chain of one effect
// that maps pixels to source positions computes each position once for all
// the images. `channels` (null: 4 each) may give 1 for a grey plane (rows
// of width bytes), which gets the bytes channel 0 of an image holding it
// would get; only a chain of one such effect (effect_runs_planes) takes
// planes. Returns 1 when every image ran; 0 when one failed, and then that
// image and those after it are unchanged.
int execute_script_on_images(uint8_t* const* images, const int* channels, int count, int width, int height);

// Non-zero when effect `number` maps pixels to source positions and moves
// every channel on its own: one run of it serves several images and planes.
int effect_runs_planes(int number);

// Why the last failing call failed (a Lua message for script errors); ""
// after initialize.
const char* last_error();

// Non-zero when `number` is one of the built-in effects.
int effect_exists(int number);

}  // namespace tvn::isl
