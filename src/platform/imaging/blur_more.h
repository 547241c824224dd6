// A box blur of a chosen size and strength.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Blurs src into dst with a square box of (2 size + 1) pixels a side (size
// held to 0..100; 0 copies), edges repeated, and mixes the result with the
// source by `strength` (0..1, held; 1 the full blur). Bits 0..3 of
// `channelFlags` pick the channels blurred; the others are copied. Note the
// order of the arguments: dst and bytes a pixel come before the strides.
// src and dst may be the same image. Returns 1, or 0 on bad arguments or
// without working memory.
int blur_more(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes, int size,
              double strength, int channelFlags);

}  // namespace tvn::imaging
