// Solid shapes drawn into 8-bit images of 1 to 4 channels.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Inclusive pixel rectangle: columns left..right, rows top..bottom.
struct Rect {
  int32_t left, top, right, bottom;
};

struct Point {
  int32_t x, y;
};

// Colours are packed one byte a channel: channel c of a pixel takes bits
// 8c .. 8c + 7 of `colour` (red + green * 256 + blue * 65536 + alpha *
// 16777216 for RGBA; the grey level itself for a one-byte plane).

// Sets every pixel of rectangle r that lies in the w x h image to colour
// (all bytesPerPixel bytes). Right and bottom are inclusive; the part
// outside the image is left out, and a rectangle with right < left or
// bottom < top draws nothing. `flags` is accepted for the call sites that
// pass it (0) and does not change the result. Returns 1 on success (also
// when nothing falls inside), 0 on bad arguments: null image, non-positive
// sizes, bytes per pixel outside 1..4, rows shorter than w x bytesPerPixel.
int fill_solid_rect(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, const Rect& r,
                    uint32_t colour, int flags);

// Draws the filled ellipse centred on pixel `centre` with semi-axes rx and
// ry (in pixels, pixel centres at whole coordinates), with anti-aliased
// edges: each pixel is mixed toward colour by the share of its square the
// ellipse covers (exact across each row, sampled at 16 heights down it),
// times opacity (held to 0..1), in 1/256 steps and rounded:
// new = (old x (256 - k) + colour x k + 128) >> 8 per channel. Pixels
// wholly inside take the colour exactly; pixels wholly outside are not
// written.
//
// Only filled ellipses are drawn: filled must be non-zero. The last three
// arguments are accepted for the call sites that pass them and do not change
// the result. Semi-axes that are not positive draw nothing. Returns 1 on
// success, 0 on bad arguments (as fill_solid_rect, or filled == 0, or a NaN
// size or opacity).
int draw_ellipse(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, uint32_t colour, Point centre,
                 double rx, double ry, int filled, double opacity, int reserved1, int reserved2,
                 int reserved3);

}  // namespace tvn::imaging

namespace tvn::imaging {

// Mixes colour into every pixel of rectangle r (inclusive, clipped to the
// image) by opacity (held to 0..1): new = old + (colour - old) x opacity,
// rounded, every byte of the pixel; opacity 1 sets the colour. `flags` is
// accepted for the call sites (0). Returns 1 on success, 0 on bad arguments
// (as fill_solid_rect, or a NaN opacity).
int fill_transparent_rect(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, const Rect& r,
                          uint32_t colour, double opacity, int flags);

// Gradient stops: position in percent along the gradient (0..100, rising)
// and colour packed one byte a channel (red + green * 256 + blue * 65536 +
// alpha * 16777216 for RGBA).
//
// Fills the whole w x h RGBA32 (or 3-byte RGB) image with the gradient:
// every byte of a pixel is interpolated linearly between the two stops
// around its position, rounded; before the first stop the first colour,
// after the last the last. The linear gradient runs from (x1, y1) at 0 % to
// (x2, y2) at 100 % (the position of a pixel centre is its projection on
// that line); the radial one from the centre (cx, cy) at 0 % to `radius`
// at 100 %. The trailing flags are accepted for the call sites. Returns 1
// on success, 0 on bad arguments (null image or stops, sizes, bytes a pixel
// other than 3 or 4, fewer than 1 stop, non-finite coordinates, a linear
// gradient of zero length or a radius not above 0).
int gradient_fill_linear(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, double x1, double y1,
                         double x2, double y2, const uint32_t* colours, const double* positions, int count,
                         int flag1, int flag2, int flag3);
int gradient_fill_radial(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes, double radius, double cx,
                         double cy, const uint32_t* colours, const double* positions, int count, int flag1,
                         int flag2, int flag3);

}  // namespace tvn::imaging
