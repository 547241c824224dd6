// Small blurs over 8-bit images of 1 to 4 channels.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// A 3 x 3 binomial blur ([1 2 1] across and down, / 16, rounded), with edge
// pixels repeated beyond the border. `level` 0..100 sets the strength: 100
// is the full blur, lower values move each sample back toward the source by
// that share (outside 0..100 it is held to the range). `flags` is accepted
// for the library call sites that pass it and does not change the result.
// src and dst may be the same image. Returns 1 on success, 0 on bad
// arguments (null buffers, non-positive sizes, 0 or more than 4 bytes per
// pixel, rows shorter than width x bytes per pixel) or when no working
// memory can be had.
int blur_image(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
               int dstRowBytes, int level, int flags);

}  // namespace tvn::imaging
