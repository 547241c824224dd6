// The sized blur with a strength: a Gaussian of the given size mixed back
// toward the source.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Blurs src into dst (w x h, bytesPerPixel 8-bit channels 1..4): size 0 the
// 3 x 3 binomial blur, size >= 1 a Gaussian with sigma = size; the result is
// then mixed back toward the source, s + (b - s) x strength (strength held
// to 0..1), for the channels whose bit is set in `channels` (15: all four);
// the others are copied. src and dst must differ. Returns 1 on success, 0 on
// bad arguments (null or identical buffers, sizes, short rows, a negative
// size, a NaN strength) or without working memory.
int blur_image_sized(const uint8_t* src, int w, int h, uint8_t* dst, int bytesPerPixel, int srcRowBytes,
                     int dstRowBytes, int size, float strength, int channels);

}  // namespace tvn::imaging
