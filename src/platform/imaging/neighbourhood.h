// Neighbourhood filters over 8-bit images of 1 to 4 interleaved channels,
// and the image statistics the local enhancement reads.
//
// Common rules: the window of radius r is the (2r + 1) x (2r + 1) square
// centred on the pixel; pixels beyond the border repeat the edge pixel, so
// every window holds (2r + 1)^2 samples whatever the image size (a one-pixel
// image included). `channelFlags` bit c selects channel c (bits beyond the
// pixel's channels and above 3 are ignored); channels not selected are
// copied from the source. src and dst may be the same image. Each returns 1
// on success and 0 on bad arguments (null buffers, non-positive sizes, bytes
// per pixel outside 1..4, rows shorter than a pixel row, negative radius) or
// when no working memory can be had, leaving dst untouched. Results do not
// depend on the thread count.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// The mean of the window, rounded.
int arithmetic_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                           int dstRowBytes, int radius, int channelFlags);
// (product of the window's values)^(1/n), rounded; 0 when any value is 0.
int geometric_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                          int dstRowBytes, int radius, int channelFlags);
// n / (sum of 1/value), rounded; 0 when any value is 0.
int harmonic_mean_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                         int dstRowBytes, int radius, int channelFlags);
// The largest, the smallest, and (largest + smallest + 1) / 2.
int maximum_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                   int radius, int channelFlags);
int minimum_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                   int radius, int channelFlags);
int midpoint_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                    int radius, int channelFlags);
// The median: the value at sorted position n / 2 of the window's n values.
int median_filter(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                  int radius, int channelFlags);

// In place: a value above the largest (below the smallest) of its eight
// neighbours is brought down (up) to it. An isolated speck goes; a line or
// an edge, whose pixels have neighbours on their own side, stays.
int despeckle(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int channelFlags);

// A value farther than `threshold` (0..255) from the median of its window
// of radius `radius` is replaced by that median, keeping `keep` (0..1, held
// to the range) of its own value; values within the threshold stay.
int dust_and_scratches(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes,
                       int dstRowBytes, int radius, int threshold, double keep, int channelFlags);

// In place, rebuilds one field of an interlaced picture. `mode` bit 0 keeps
// the even rows (0, 2, ...) and rebuilds the odd ones; without it the odd
// rows are kept. Bit 2 rebuilds a row as the mean of the kept rows above and
// below it (rounded); without it the row copies the kept row above (below,
// for a first row). A single row is left as it is.
int deinterlace(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mode);

// Canny edges of a grey plane into `edges` (w x h, row stride w): Gaussian
// smoothing of standard deviation sigma, Sobel gradients, thinning to the
// local maxima across the gradient direction, and hysteresis: a ridge pixel
// whose magnitude reaches `high` x the largest magnitude starts an edge,
// which continues through 8-connected ridge pixels reaching `low` x the
// largest. Edge pixels are 255, the rest 0. A flat plane has no edges.
int canny_edges(const uint8_t* plane, int w, int h, uint8_t* edges, double sigma, double high, double low);

// Per-channel mean and standard deviation (population) of the channels
// selected by `channelFlags`; out[c] for channel c, others left as they are.
int image_mean(const uint8_t* src, int w, int h, int bpp, int rowBytes, double* out, int channelFlags);
int image_standard_deviation(const uint8_t* src, int w, int h, int bpp, int rowBytes, double* out,
                             int channelFlags);

// Mean and standard deviation (population) of the window of radius
// `radius` (0..127) round every sample of the channels `channelFlags`
// selects, into `mean` and `deviation` (w x h x bpp floats each, packed;
// samples of other channels are left as they are).
int local_statistics(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, int radius, int channelFlags,
                     float* mean, float* deviation);

// Local enhancement by histogram statistics: where a pixel's window of
// `size` x `size` (odd, at least 3) has a mean at most k0 x the channel's
// global mean and a standard deviation from k1 x to k2 x the global one
// (dark, low-contrast areas), the value is multiplied by `gain` (clamped to
// 255); elsewhere it stays.
int local_histogram_enhancement(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                                int dstRowBytes, int size, const double* means, const double* deviations,
                                double k0, double k1, double k2, double gain, int channelFlags);

}  // namespace tvn::imaging
