// Artistic filters of 8-bit images. The random ones draw their numbers from
// a hash of the seed and the pixel position, so the same seed gives the
// same bytes on any thread count. All return 1, or 0 on bad arguments (null
// or too small images, numbers that are not finite) or without working
// memory; src and dst must not overlap unless a routine says so.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Oil paint of a 3-byte image: each pixel takes the mean colour of the most
// common intensity class among its neighbours within `radius` pixels (held
// to 1..32). `levels` (held to 2..64; small values give broad flat
// strokes) sets the number of intensity classes. Options: 1 uses a round
// brush (a disc) instead of a square one; 2 smooths the choice over the
// neighbouring classes too, for softer strokes.
int oil_paint_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int radius,
                  int levels, int options);

// Stipple: the picture drawn as dots on white paper, placed at random with
// a chance growing with the darkness of the source; `density` 0..100 (held)
// scales the chance. `style` 0 draws black dots, any other value dots in the
// source colour; `dotSize` is the dot radius (held to 1..8).
int stipple(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int density,
            int style, int dotSize, uint32_t seed = 1);

// Scribble of a 3-byte image (rows of width x 3): the dark areas redrawn
// with hatched pen strokes on white, crossing strokes added where it is
// darker, the pen wavering at random. `mode` 1 hatches at a steeper angle;
// `colour` 1 draws the strokes in the source colour instead of black;
// `density` 0..100 (held) sets how far apart the strokes are (100 the
// closest).
int scribble(const uint8_t* src, int w, int h, uint8_t* dst, int mode, int colour, int density,
             uint32_t seed = 1);


}  // namespace tvn::imaging
