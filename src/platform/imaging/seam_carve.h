// Content-aware change of width: seam carving.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Narrows or widens the w x h image src (bytesPerPixel 1..4 8-bit channels,
// rows srcRowBytes apart) by `delta` columns into dst (w + delta pixels a
// row, dstRowBytes apart, h rows).
//
// One seam at a time: the energy of every pixel is the sum over its channels
// of the absolute central differences across and down (edges repeated); a
// dynamic-programming pass finds the 8-connected top-to-bottom path of least
// total energy (ties go to the leftmost column); narrowing removes that path,
// widening duplicates it (the copy is the mean of the seam pixel and its
// right neighbour) and marks both copies so the next seams go elsewhere.
//
// mask (optional, 16-bit selection-mask values, maskStride values a row,
// w x h) protects pixels as the selection mask protects them from paint
// (0xFFFF open, 0 fully protected): each pixel's energy is raised by
// protection x (255 - (mask >> 8)), so a protected pixel is only carved when
// no path around it exists. `flags` bit 0
// set means the mask protects; clear, it is ignored.
//
// Returns 1 on success, 0 on bad arguments (null buffers, non-positive
// sizes, w + delta < 1, bytes per pixel outside 1..4, rows too short, a
// mask stride shorter than w) or when no working memory can be had.
int seam_carve(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, const uint16_t* mask,
               int maskStride, uint8_t* dst, int dstRowBytes, int delta, int protection, int flags);

}  // namespace tvn::imaging
