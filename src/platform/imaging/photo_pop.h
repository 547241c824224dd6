// The sharpening step of the photo-pop chain.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Sharpens src into dst: each channel picked by bits 0..3 of `channelFlags`
// moves away from the mean of its eight neighbours by level / 10 of the
// difference (level held to 0..100; 0 copies), edges repeated; the other
// channels are copied. src and dst may be the same image. Returns 1, or 0
// on bad arguments (null or too small images, bytes a pixel outside 1..4)
// or without working memory.
int sharpen_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  int level, int channelFlags);

}  // namespace tvn::imaging
