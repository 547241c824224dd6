// The grit dab compositor and the grit patterns it reads.
#pragma once
#include <cstdint>

namespace tvn {

// ---- Grit patterns (grit_planes.cpp) --------------------------------------

// Side of the square each grit plane describes: Size + 25 (a pattern is read
// at a random offset of up to 24 rows and columns).
inline int64_t GritSide(int32_t size) { return int64_t(size) + 25; }

// Rebuilds the 20 grit planes from RandomBytes255 / RandomBytes254 with the
// calling thread's generator (GritSize, GritCellThreshold, GritDotThreshold,
// Size), makes the last one current and reloads GritCountdown. Does nothing
// without a page or for GritSize below 1.
void BuildGritPlanes();

// Replaces the 20 patterns by windows of a grey picture: a texture script
// when `name` is one, else an image file. Returns false (patterns untouched)
// when neither loads or memory is short.
bool LoadGritSource(const char* name);

// Switches to another plane at a random offset (the dab's pattern change) and
// reloads GritCountdown.
void PickGritPattern();

// The pattern in use (GritCurrent), recomputed from the plane index and the
// offsets; null when there is none.
const uint8_t* CurrentGritPattern();

// ---- Dabs (grit_dab.cpp) ----------------------------------------------------

namespace dab {
// Test hook: paint every dab through the general per-pixel routine instead
// of the specialised row loops (the two must agree bit for bit).
extern bool ForceGeneralPath;
// Test hook: use the scalar specialised rows where vector rows would serve.
extern bool DisableVectorRows;
}  // namespace dab

}  // namespace tvn
