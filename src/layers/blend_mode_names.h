// The layer blend modes by name. A layer stores the name the host chose and
// the number derived from it; the compositor switches on the number.
#pragma once
#include <cstdint>

namespace tvn {

constexpr int32_t kBlendModeCount = 76;  // numbers 0..75; 31 has no name

// Well-known numbers other subsystems test for.
constexpr int32_t kModeNormal = 0;
constexpr int32_t kModeTexturize3 = 29;  // the layer that supplies the texture plane
constexpr int32_t kModeLastColour = 31;  // modes above this shape the layer through alpha
constexpr int32_t kModeLayerMask = 73;   // masks the nearest visible layer below

// Exact, case-sensitive lookup: an unknown, empty or null name is 0 ("Normal").
int32_t BlendModeNumber(const char* name);
// The name of a mode number; null for 31 and numbers outside 0..75.
const char* BlendModeName(int32_t mode);

}  // namespace tvn
