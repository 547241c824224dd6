// Blurs along a path through each pixel: a straight line (motion), an arc
// about a centre (radial, a spin) and a ray toward a centre (zoom).
//
// Each output pixel is the mean of the source sampled (bilinearly, edges
// repeated) at evenly spaced points of its path; the number of samples
// follows the path's length in pixels, at most 96. Results do not depend on
// the thread count. src and dst must not overlap. All return 1, or 0 on bad
// arguments (null or too small images, bytes a pixel outside 1..4, numbers
// that are not finite, a null centre) or without working memory.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// The path kinds of blur_along_paths.
constexpr int kPathLine = 0;   // `distance` pixels at `angle` degrees
constexpr int kPathArc = 1;    // `distance` degrees about the image centre
constexpr int kPathRay = 2;    // `distance` percent of the way to the image centre

// The older library's motion blur (every channel): `trail` (0..100, held)
// moves the path from centred on the pixel (0) to wholly behind it (100),
// as a streak left by movement.
int blur_along_paths(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int bpp,
                     double angle, double distance, int trail, int kind);

// Motion blur: a line of `length` pixels centred on the pixel, at `angle`
// radians. Bits 0..3 of `channelFlags` pick the channels blurred; the
// others are copied.
int motion_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                double angle, double length, int channelFlags);

// Radial (spin) blur about `centre` (x, y in pixels): an arc of `turns`
// whole turns (0.25 is 90 degrees) centred on the pixel. `quality` 0..1
// (held) sets the sampling from sparse to one sample a pixel of arc.
int radial_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                double turns, double quality, const int* centre, int channelFlags);

// Zoom blur toward `centre`: a ray from the pixel covering `amount` (0..1,
// held) of the way to the centre.
int zoom_blur(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
              double amount, const int* centre, int channelFlags);

}  // namespace tvn::imaging
