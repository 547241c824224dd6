// Cutting a rectangle out of an image and turning it by quarter turns.
#pragma once
#include <cstdint>

#include "platform/imaging/drawing.h"

namespace tvn::imaging {

// Copies the pixels of rectangle r (left, top inclusive; right, bottom
// exclusive) of the w x h image src into dst, rows dstRowBytes apart. The
// rectangle must lie inside the image and be non-empty. Returns 1 on success,
// 0 on bad arguments (null buffers, non-positive sizes or bytes a pixel, rows
// too short, a rectangle that is empty or reaches outside src).
int crop_image(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, const Rect& r,
               int bytesPerPixel);

// Turns the w x h image src into dst: direction 0 a quarter turn clockwise,
// 1 a half turn, 2 a quarter turn anticlockwise. dst is h x w for the quarter
// turns (w x h for the half turn), rows dstRowBytes apart. Exact: every pixel
// is moved, none is resampled. Returns 1 on success, 0 on bad arguments (as
// crop_image, an unknown direction, src and dst the same buffer).
int quick_rotate(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int direction,
                 int bytesPerPixel);

}  // namespace tvn::imaging
