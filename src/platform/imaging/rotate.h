// Rotation by any angle.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Size of the box that holds a w x h picture turned by `radians`:
// rw = ceil(|w cos| + |h sin|), rh = ceil(|w sin| + |h cos|) (with a
// 1e-9 slack so that exact quarter turns give exact sizes). Returns 1, or 0
// for null outputs, non-positive sizes, a non-finite angle or a box past
// 2^30 pixels a side.
int get_rotated_pixel_size(double radians, int w, int h, int* rw, int* rh);

// Turns the w x h image src (bytesPerPixel 8-bit channels 1..4) by
// `radians` (positive turns anticlockwise as seen on screen) about its
// centre into the centre of dst, which is the rotated box of
// get_rotated_pixel_size (dstRowBytes a row). Destination pixels whose
// source position falls outside src keep what dst held. flags bit 0 set
// samples bilinearly (edges repeated), clear the nearest pixel; the other
// bits (0x80000: the box is the whole rotated picture) are accepted for the
// call sites. reserved1 and reserved2 are accepted (0, 0). Returns 1 on
// success, 0 on bad arguments (null or identical buffers, sizes, short rows,
// a non-finite angle).
int rotate_image(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
                 int dstRowBytes, int reserved1, int reserved2, double radians, int flags);

}  // namespace tvn::imaging
