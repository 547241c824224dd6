// Histograms of 8-bit images: of the brightness, and of each channel.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Counts the pixels of each brightness 0..255 into bins[256] (cleared
// first). Brightness is (byte0 + byte1 + byte2) / 3 in integer division for
// 3 or 4 bytes a pixel, and byte 0 itself for 1 or 2 (grey, grey + alpha);
// alpha never counts. `flags` is accepted for the library call sites that
// pass it and does not change the result. Returns 1 on success, 0 on bad
// arguments: null pixels or bins, non-positive sizes, 0 or more than 4 bytes
// a pixel, rows shorter than width x bytes a pixel, or more pixels than a
// 32-bit bin can count.
int get_brightness_histogram(const uint8_t* pixels, int w, int h, int bytesPerPixel, int rowBytes,
                             uint32_t* bins, int flags);

// Counts each channel's byte values into its own bins[256]: bins0 for byte
// 0 up to bins3 for byte 3. A null array skips its channel; a non-null one
// for a channel the image lacks (index bytesPerPixel or above) is cleared
// and stays all zero. `flags` as above. Returns 1 on success, 0 on bad
// arguments (as above; all four arrays null is accepted and counts nothing).
int get_channel_histograms(const uint8_t* pixels, int w, int h, int bytesPerPixel, int rowBytes,
                           uint32_t* bins0, uint32_t* bins1, uint32_t* bins2, uint32_t* bins3,
                           int flags);

}  // namespace tvn::imaging
