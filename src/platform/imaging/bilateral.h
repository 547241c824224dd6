// Edge-preserving smoothing.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Bilateral filter of src into dst: each pixel becomes the mean of its
// neighbours within `radius` pixels (held to 1..64), weighted by their
// distance (a Gaussian of `spatialSigma` pixels; 0 or less takes radius / 2)
// and by how close their colour is (a Gaussian of `rangeSigma` levels on the
// summed channel difference, held to at least 0.1), so that flat areas
// smooth while edges stay sharp. It runs as a pass across the rows then one
// down the columns. Bits 0..3 of `channelFlags` pick the channels filtered
// (the colour difference is measured on them); the others are copied.
// Results do not depend on the thread count. src and dst may be the same
// image. Returns 1, or 0 on bad arguments or without working memory.
int bilateral_filter(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                     int radius, double spatialSigma, double rangeSigma, int channelFlags);

}  // namespace tvn::imaging
