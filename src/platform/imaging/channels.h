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

namespace tvn::imaging {

// Grey plane (row stride planeRowBytes) from an image of 1 to 4 bytes a
// pixel: for 3 or 4 the luma (77 R + 150 G + 29 B + 128) >> 8 of bytes R, G,
// B; for 1 or 2 byte 0. `flags` is accepted for the call sites that pass
// it. Returns 1, or 0 on bad arguments.
int grayscale_8bit(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* plane, int planeRowBytes,
                   int flags);

// Interleaves `count` (1..4) grey planes, each w x h with row stride
// planeRowBytes, into dst: byte c of every pixel from plane c; a null plane
// leaves byte c as it is (so one channel of an image can be replaced).
// Returns 1, or 0 on bad arguments.
int combine_channels(const uint8_t* const* planes, int w, int h, int count, int planeRowBytes, uint8_t* dst,
                     int dstRowBytes);

}  // namespace tvn::imaging
