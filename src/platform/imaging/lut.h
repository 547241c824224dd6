// Per-channel lookup tables applied to an 8-bit image.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Replaces byte i of every pixel by lutI[byte], each table 256 entries, in
// place. A null table leaves its channel alone, and so does a table for a
// channel the image lacks (index bytesPerPixel or above); bytes past each
// row's pixels (row padding) are never touched. `flags` is accepted for the
// library call sites that pass it and does not change the result. Returns 1
// on success, 0 on bad arguments: null pixels, non-positive sizes, 0 or more
// than 4 bytes a pixel, rows shorter than width x bytes a pixel.
int apply_luts_to_image(uint8_t* pixels, int w, int h, int bytesPerPixel, int rowBytes,
                        const uint8_t* lut0, const uint8_t* lut1, const uint8_t* lut2, const uint8_t* lut3,
                        int flags);

}  // namespace tvn::imaging
