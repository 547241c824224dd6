// Sharpening and local-contrast routines over 8-bit images of 1 to 4
// interleaved channels.
//
// `channelFlags` bit c selects channel c (callers pass 7 for the colour
// channels); channels not selected are copied from src. src and dst may be
// the same image. Each returns 1 on success and 0 on bad arguments (null
// buffers, non-positive sizes, bytes per pixel outside 1..4, rows shorter
// than a pixel row, non-finite amounts) or when no working memory can be
// had. Pixels beyond the border repeat the edge pixel. Results do not depend
// on the thread count.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// v + level / 25 x the 4-neighbour Laplacian (4v - up - down - left -
// right), rounded: level 25 is the kernel [0 -1 0; -1 5 -1; 0 -1 0], 5 (the
// photo pop's light touch) a fifth of it, 100 four times it, 0 copies.
// level is held to 0..100.
int sharpen_image(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                  int level, int channelFlags);

// v + amount x (v - mean of the (2r + 1)^2 window), with r = radius held to
// 1..50; amount is held to 0..10.
int sharpen_more(const uint8_t* src, int w, int h, uint8_t* dst, int bpp, int srcRowBytes, int dstRowBytes,
                 int radius, double amount, int channelFlags);

// Unsharp masking: where the difference d = v - gaussian(v, sigma) is at
// least `threshold` (0..255) in size, v + amount x d (rounded, clamped);
// elsewhere v. sigma is held to at least 0.1.
int unsharp_mask(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 int threshold, double amount, double sigma, int channelFlags);

// Unsharp masking whose strength follows the local contrast: with m and s
// the mean and standard deviation of the (2r + 1)^2 window (r held to
// 1..50), a difference d = v - m of at least `threshold` adds
// amount x s / (s + 16) x 2 x d, so
// flat and noisy-flat areas are barely touched and textured ones are
// sharpened fully. Colour channels only (the first three); a fourth channel
// is copied. `mode` is accepted for the call sites that pass it.
int adaptive_unsharp_mask(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                          int dstRowBytes, int threshold, double amount, int radius, int mode);

// In place, the classic darkroom contrast mask: the picture's inverted luma
// (mode 0) or each colour channel's own negative (any other mode), blurred
// with the given sigma, laid over the picture in overlay mode, which lifts
// shadows and holds back highlights. Alpha (a fourth channel) stays.
// `flags` is accepted for the call sites that pass it.
int contrast_mask(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int mode, double sigma, int flags);

// Local detail boost: v + amount% x (v - gaussian(v, radius x 0.1)) on the
// colour channels (held to 0..1000 percent; radius to 1..1000). `flags` is
// accepted for the call sites that pass it.
int enhance_details(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                    int amount, double radius, int flags);

}  // namespace tvn::imaging
