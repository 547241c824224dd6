// Image resampling: scale an interleaved image to a new size with one of the
// library's filters (8-bit channels, 1..8 per pixel, or 16-bit channels,
// 1..4 per pixel).
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Filter codes, the numbering the resize modes pass through.
constexpr int kFilterBox = 0;
constexpr int kFilterTriangle = 1;
constexpr int kFilterHamming = 2;
constexpr int kFilterGaussian = 3;
constexpr int kFilterBell = 4;
constexpr int kFilterBSpline = 5;
constexpr int kFilterMitchell = 6;   // cubic B = 1/3, C = 1/3
constexpr int kFilterCubic = 7;      // cubic B = 0, C = 1/2
constexpr int kFilterLanczos3 = 8;
constexpr int kFilterSinc = 10;      // Blackman-windowed sinc, 4 lobes
constexpr int kFilterHermite = 11;
constexpr int kFilterHanning = 12;   // Hann-windowed sinc, 2 lobes
constexpr int kFilterCatmullRom = 13;
constexpr int kFilterAreaAverage = 15;
constexpr int kFilterBicubic = 17;   // Keys cubic, a = -1/2
constexpr int kFilterNearest = 18;

// Resamples src (w x h pixels, srcRowBytes apart, bytesPerPixel 8-bit
// channels each, 1..8) into dst (nw x nh, dstRowBytes apart).
//
// Every filter but nearest is applied separably: each output sample is a
// normalised weighted sum of the source samples under the kernel centred on
// it, the kernel stretched by the scale when shrinking so that every source
// pixel counts. Windows are cut at the image edges and renormalised (a flat
// image stays exactly flat); results are rounded and held to 0..255.
// Area average integrates the source pixels under each output pixel exactly
// when shrinking and acts as the box filter along an axis that grows.
// Nearest takes the source pixel under each output pixel's centre.
// Unknown filter codes resample as Lanczos3. `reserved` is ignored.
//
// src and dst must not overlap. Rows are processed in parallel; the result
// does not depend on the thread count. Returns 1 on success, 0 on bad
// arguments (null buffers, non-positive sizes, bytesPerPixel outside 1..8,
// rows shorter than a line of pixels) or when no working memory can be had;
// dst is then untouched.
int resize(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int nw, int nh, int dstRowBytes,
           int bytesPerPixel, int filter, int reserved);

// resize() of the 8-bit image held in the high bytes of 16-bit values:
// src holds w x h pixels of `channels` values (1..8), dst receives nw x nh
// pixels whose every value is the resize() result for the image of src's
// high bytes, in its high byte (the low byte 0). Row strides in bytes
// (even). Bytes identical to narrowing src, resize() and widening the
// result, but without an image-sized 8-bit copy either way: each thread
// narrows the few source rows its windows need and widens each output row
// as it is made, so the output is first written by the thread that
// computes it. Returns as resize() does.
int resize_high_bytes(const uint16_t* src, int w, int h, int srcRowBytes, uint16_t* dst, int nw, int nh,
                      int dstRowBytes, int channels, int filter, int reserved);

// resize() for 16-bit channels: `channels` values (1..4) a pixel, row
// strides in bytes (even). Results are rounded and held to 0..65535.
int resize16(const uint16_t* src, int w, int h, int srcRowBytes, uint16_t* dst, int nw, int nh, int dstRowBytes,
             int channels, int filter, int reserved);

namespace detail {
// Test hook: when set, the plain C++ loops run instead of the vector
// instructions, so tests can check that both give the same bytes.
void set_resample_plain_loops(bool on);
}  // namespace detail

}  // namespace tvn::imaging
