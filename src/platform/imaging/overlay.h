// Placing a block of pixels into an image, and taking one out again.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Puts the sw x sh block `src` into the dw x dh image `dst` with its top-left
// pixel at (x, y); whatever falls outside dst is left out (x and y may be
// negative). Rows are dstRowBytes / srcRowBytes apart.
//
// flags 0: the block's pixels replace dst's. With opacity below 1.0 each
//   channel is mixed instead, dst + (src - dst) x opacity, rounded; this needs
//   1, 3 or 4 bytes a pixel (8-bit channels) or 2 or 8 (16-bit channels).
// flags 1: RGBA32 only (4 bytes a pixel): the block is drawn over dst by its
//   own alpha (times opacity), straight alpha, the usual "over" rule.
//
// opacity is held to 0..1. For a plain copy src and dst may overlap. Returns
// 1 on success (also when nothing overlaps), 0 on bad arguments: null
// buffers, sizes or bytes a pixel below 1, rows shorter than a line of
// pixels, a NaN opacity, an unknown flag, or a pixel size the mode cannot mix.
int overlay_image(uint8_t* dst, int dw, int dh, int bytesPerPixel, int dstRowBytes, const uint8_t* src,
                  int sw, int sh, int srcRowBytes, int x, int y, double opacity, int flags);

// The reverse of a plain overlay: copies the dw x dh rectangle of the sw x sh
// image `src` whose top-left pixel is (x, y) into the packed block `dst`.
// Pixels of the rectangle that lie outside src leave the block's bytes as
// they were. Returns 1 on success, 0 on bad arguments (as overlay_image).
int copy_rect_out(const uint8_t* src, int sw, int sh, int bytesPerPixel, int srcRowBytes, int x, int y,
                  uint8_t* dst, int dw, int dh, int dstRowBytes);

}  // namespace tvn::imaging
