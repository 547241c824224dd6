// The push warp: drag the picture near one point over to another.
#pragma once
#include <cstdint>

#include "platform/imaging/drawing.h"

namespace tvn::imaging {

// Writes into dst the w x h image src (bytesPerPixel 8-bit channels 1..4,
// rows srcRowBytes apart) with the pixels around `from` pushed to `to`.
// dstRowBytes 0 means the source's row length. Within `radius` of `to`
// (radius <= 0: twice the push distance, at least 4 pixels) an output pixel
// at q samples the source at q - (to - from) x f(|q - to| / radius), with the
// smooth fall-off f(t) = (1 - t^2)^2, bilinearly (edges repeated); every
// other pixel is copied as it is, and a push of zero length copies the
// image. `flags` is accepted for the call sites that pass it (0). src and
// dst must not overlap. Returns 1 on success, 0 on bad arguments (null or
// overlapping buffers, non-positive sizes, bytes per pixel outside 1..4,
// rows too short).
int push_image(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
               int dstRowBytes, int radius, const Point& to, const Point& from, int flags);

}  // namespace tvn::imaging
