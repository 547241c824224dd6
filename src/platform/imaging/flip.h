// Mirroring images in place.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Reverses the order of the pixels of every row of the w x h image (each
// pixel bytesPerPixel bytes, rows rowBytes apart). Returns 1 on success, 0 on
// bad arguments: null image, non-positive sizes or bytes per pixel, rows
// shorter than w x bytesPerPixel.
int horizontal_flip(uint8_t* img, int w, int h, int bytesPerPixel, int rowBytes);

// Reverses the order of the h rows of rowBytes bytes each, packed one after
// the other. Returns 1 on success, 0 on a null image or non-positive sizes.
int vertical_flip(uint8_t* img, int rowBytes, int h);

}  // namespace tvn::imaging
