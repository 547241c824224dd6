// Image resampling: scale an interleaved 8-bit image to a new size with a
// separable filter.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Filter codes (the numbering callers pass through from the resize modes).
constexpr int kFilterLanczos3 = 8;
constexpr int kFilterBicubic = 17;
constexpr int kFilterNearest = 18;

// Resamples src (w x h pixels, srcRowBytes apart, bytesPerPixel 8-bit
// channels each) into dst (nw x nh, dstRowBytes apart). filter: 8 Lanczos3,
// 17 bicubic, 18 nearest; any other code resamples bicubic. `reserved` is
// ignored. Returns non-zero on success, 0 on bad arguments (dst untouched).
int resize(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int nw, int nh, int dstRowBytes,
           int bytesPerPixel, int filter, int reserved);

}  // namespace tvn::imaging
