// Quadrilateral-to-quadrilateral warp: the picture inside one four-cornered
// shape mapped projectively onto another.
#pragma once
#include <cstdint>

#include "platform/imaging/drawing.h"

namespace tvn::imaging {

// Corners in the order top-left, bottom-left, top-right, bottom-right.
struct Quad {
  Point corner[4];
};

// Maps the part of src (w x h, srcRowBytes a row) inside `from` onto the
// quadrilateral `to` of dst (dw x dh, dstRowBytes a row): every dst pixel
// whose centre lies inside `to` samples src at the projective image of its
// position (the homography taking `to`'s corners to `from`'s); pixels outside
// `to`, and those whose source position falls off src, keep what dst held.
// bitsPerPixel 32 (RGBA) or 24 (RGB); mode 2 samples bilinearly (edges
// repeated), any other mode the nearest pixel. reserved1, reserved2 and
// reserved3 are accepted for the call sites (0, 0, 0). src and dst must not
// overlap. Returns 1 on success, 0 on bad arguments (null or identical
// buffers, sizes, other pixel sizes, short rows) or when either
// quadrilateral is degenerate (no projective map between them).
int polygon_warp(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dw, int dh, int dstRowBytes,
                 const Quad& from, const Quad& to, int bitsPerPixel, int reserved1, int reserved2, int mode,
                 int reserved3);

}  // namespace tvn::imaging
