// The imported image: an RGBA32 picture with its own size, filled by the
// file, clipboard, screen and scanner importers and then placed by the host.
#pragma once
#include <cstdint>

namespace tvn {

extern uint8_t* NewRGBA;  // NewRGBAWidth * NewRGBAHeight * 4 bytes, R G B A; null when none
extern int32_t NewRGBAWidth, NewRGBAHeight;

// Replaces the imported image by a new zeroed width x height one (undo
// give-back allocation). Returns false, leaving no image, when a side is
// not positive or the memory cannot be had.
bool CreateNewRGBA(int32_t width, int32_t height);
// Frees the imported image; its size becomes 0 x 0.
void ReleaseNewRGBA();

}  // namespace tvn
