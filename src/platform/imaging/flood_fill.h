// Colour matching over 8-bit images: flood fill, colour replacement and
// colour-match masks. Colours are packed one byte a channel (channel c in
// bits 8c .. 8c + 7); two colours match when the squared distance of their
// first three channels (the one channel of a grey image, counted three
// times) is at most the tolerance.
#pragma once
#include <cstdint>

#include "platform/imaging/drawing.h"

namespace tvn::imaging {

// Squared RGB distance of two packed colours.
inline int32_t colour_distance2(uint32_t a, uint32_t b) {
  int32_t d = 0;
  for (int c = 0; c < 3; ++c) {
    const int32_t e = int32_t((a >> (8 * c)) & 0xFF) - int32_t((b >> (8 * c)) & 0xFF);
    d += e * e;
  }
  return d;
}

// Paints `colour` (all bytesPerPixel bytes) over the 4-connected region of
// pixels that match the pixel at `seed` within `tolerance`. `mode` and
// `flags` are accepted for the call sites that pass them (1 and 0). Returns
// 1 on success (a seed off the image paints nothing), 0 on bad arguments
// (null image, non-positive sizes, bytes a pixel outside 1..4, rows too
// short) or when no working memory can be had.
int flood_fill_image(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, Point seed, uint32_t colour,
                     int mode, int tolerance, int flags);

// Replaces every pixel that matches `from` within `tolerance` by `to`:
// mode bit 1 (2) clear writes the colour channels only (alpha kept), set
// writes every byte. Returns 1 on success, 0 on bad arguments (as
// flood_fill_image).
int colour_replace_image(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, uint32_t from, uint32_t to,
                         int tolerance, int mode);

// Writes 1 into the byte plane (planeRowBytes a row) for every pixel of the
// region that matches the pixel at `seed` within `tolerance` and 0 for every
// other: connected non-zero the 4-connected region around the seed, 0 every
// matching pixel of the image. `channels` and `flags` are accepted for the
// call sites that pass them. Returns 1 on success (a seed off the image
// marks nothing), 0 on bad arguments or without working memory.
int colour_match_mask(const uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, uint8_t* plane,
                      int planeRowBytes, Point seed, uint32_t channels, int connected, int tolerance, int flags);

}  // namespace tvn::imaging
