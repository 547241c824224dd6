// Turning an image by any angle into a canvas that holds all of it.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Sampling flags of rotate_image.
constexpr int kRotateSmooth = 0x1;         // bilinear (else the nearest pixel)
constexpr int kRotatePremultiplied = 0x2;  // bilinear, colour weighted by alpha (RGBA32)
constexpr int kRotateExpand = 0x80000;     // the canvas is the rotated size (always so here)

// Size of the smallest canvas that holds a w x h image turned by `radians`:
// ceil(|w cos| + |h sin|) by ceil(|w sin| + |h cos|), with the last few
// millionths of a pixel forgiven so that quarter turns are exact. Returns 1,
// or 0 (sizes set to 0) for non-positive sizes or a non-finite angle.
int rotated_pixel_size(double radians, int w, int h, int* rw, int* rh);

// Turns src (w x h, bytesPerPixel 8-bit channels, 1..4) about its centre by
// `radians`, anticlockwise on the screen, into dst, whose size is what
// rotated_pixel_size gives (rows dstRowBytes apart). Canvas pixels no source
// pixel reaches are left as they are. background and reserved are ignored.
// Rows run in parallel; the result does not depend on the thread count.
// Returns 1 on success, 0 on bad arguments.
int rotate_image(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
                 int dstRowBytes, int background, int reserved, double radians, int flags);

}  // namespace tvn::imaging
