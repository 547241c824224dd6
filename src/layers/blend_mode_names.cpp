// The blend-mode name table. Index = mode number; the hole at 31 keeps the
// numbering of the alpha modes (32..72) where saved documents expect it.
#include "layers/blend_mode_names.h"

#include <cstring>

namespace tvn {
namespace {

// Translates between blend-mode names and mode numbers through one constant table, where an
// entry's position is its number. BlendModeNumber scans the table from the front for a matching
// string, and BlendModeName indexes it directly. Nothing is written at run time, so both can be
// called in any order and from several threads. The strings double as lookup keys: respelling an
// entry sends its old name to 0, and inserting one in the middle renumbers everything after it.
constexpr const char* kNames[kBlendModeCount] = {
    "Normal",                          // 0
    "Multiply",                        // 1
    "Screen",                          // 2
    "Darken",                          // 3
    "Lighten",                         // 4
    "Difference",                      // 5
    "Negation",                        // 6
    "Exclusion",                       // 7
    "AND",                             // 8
    "OR",                              // 9
    "XOR",                             // 10
    "Overlay",                         // 11
    "Hard Light",                      // 12
    "Soft Light",                      // 13
    "Dodge",                           // 14
    "Burn",                            // 15
    "Reflect",                         // 16
    "Glow",                            // 17
    "Add",                             // 18
    "Subtract",                        // 19
    "Color",                           // 20
    "Hard Color",                      // 21
    "Colorize",                        // 22
    "HSL Hue",                         // 23
    "HSL Sat",                         // 24
    "HSL Lum",                         // 25
    "HSL Color",                       // 26
    "Texturize",                       // 27
    "Texturize2",                      // 28
    "Texturize3",                      // 29
    "Silhoulette",                     // 30
    nullptr,                           // 31
    "Alpha Normal",                    // 32
    "Alpha Filter",                    // 33
    "Alpha Black Outline",             // 34
    "Alpha Outline Tint 1",            // 35
    "Alpha Outline Tint 2",            // 36
    "Alpha Invert",                    // 37
    "Alpha Shader",                    // 38
    "Alpha Shader Color",              // 39
    "Alpha Lum Highlight",             // 40
    "Alpha Shader Texture2",           // 41
    "Alpha Highlight Texture2",        // 42
    "Alpha Smooth",                    // 43
    "Alpha Smooth2",                   // 44
    "Alpha Smooth Lum",                // 45
    "Alpha Smooth Lum2",               // 46
    "Alpha Smooth Lum3",               // 47
    "Alpha Smooth Lum4",               // 48
    "Alpha Smooth Lum4 Default",       // 49
    "Alpha Smooth Lum4 Soft",          // 50
    "Alpha Smooth Lum4 Clay",          // 51
    "Alpha Smooth Lum4 Skin",          // 52
    "Alpha Smooth Lum4 Muted",         // 53
    "Alpha Smooth Lum4 Rubber",        // 54
    "Alpha Smooth Lum4 Puddle",        // 55
    "Alpha Smooth Lum4 Flat",          // 56
    "Alpha Smooth Lum4 Full Range",    // 57
    "Alpha Smooth Lum4 Plastic 1",     // 58
    "Alpha Smooth Lum4 Plastic 2",     // 59
    "Alpha Smooth Lum4 Aluminum",      // 60
    "Alpha Smooth Lum4 Steel",         // 61
    "Alpha Smooth Lum4 Dark Metal 1",  // 62
    "Alpha Smooth Lum4 Dark Metal 2",  // 63
    "Alpha Smooth Lum4 Dark Metal 3",  // 64
    "Alpha Smooth Lum4 Chrome",        // 65
    "Alpha Smooth Lum4 Gold",          // 66
    "Alpha Smooth Lum4 Brass",         // 67
    "Alpha Smooth Lum4 Soft Light",    // 68
    "Alpha Smooth Lum4 Bright Light",  // 69
    "Alpha Smooth Lum5",               // 70
    "Alpha Overlay Outline",           // 71
    "Alpha Highlight",                 // 72
    "Layer Mask",                      // 73
    "Luminance Alpha",                 // 74
    "Luminance Alpha Invert",          // 75
};

}  // namespace

// A linear search whose result is the matching index: "HSL Hue" fails against entries 0 to 22 and
// returns 23. Were two entries ever equal, the lower number would win.
int32_t BlendModeNumber(const char* name) {
  // Null has to be caught here, before strcmp reads through the pointer.
  if (!name || !*name) return 0;
  // The pointer test comes first because entry 31 is null and strcmp must not receive it; a name
  // found at 32 or later passes over that hole.
  for (int32_t m = 0; m < kBlendModeCount; ++m)
    if (kNames[m] && std::strcmp(kNames[m], name) == 0) return m;
  // The caller cannot tell this fallback from a real match on entry 0.
  return 0;
}

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed.
const char* BlendModeName(int32_t mode) {
  // The range test guards the index: -1 and 76 give null without touching the table. Mode 31
  // passes the test and gets its null from the table, so feeding that result back to
  // BlendModeNumber yields 0, not 31.
  return (mode >= 0 && mode < kBlendModeCount) ? kNames[mode] : nullptr;
}

}  // namespace tvn
