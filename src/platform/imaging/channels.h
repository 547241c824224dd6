// Channel order of 8-bit four-byte pixels.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Swaps bytes 0 and 2 of every pixel (R, G, B, A <-> B, G, R, A) in place;
// byte 1, alpha and any row padding are left alone. Doing it twice gives the
// image back. Returns 1 on success, 0 on bad arguments (null pixels,
// non-positive sizes, rows shorter than width x 4).
int rgba_to_bgra(uint8_t* pixels, int w, int h, int rowBytes);

}  // namespace tvn::imaging
