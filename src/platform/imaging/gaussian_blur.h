// Gaussian blur of 8-bit images with 1 to 4 interleaved channels.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Channel flags: bit c (c = 0..3) selects channel c of each pixel, so for an
// RGBA image bits 0..2 are the colour channels and bit 3 is alpha; for a
// grey plane bit 0 is the plane. Selected channels are blurred, the others
// are copied from src unchanged. Bits above 3 (callers pass 0x100 with the
// channel bits) do not change the result.
constexpr int kBlurChannel0 = 0x1;
constexpr int kBlurChannel1 = 0x2;
constexpr int kBlurChannel2 = 0x4;
constexpr int kBlurChannel3 = 0x8;
constexpr int kBlurColour = kBlurChannel0 | kBlurChannel1 | kBlurChannel2;
constexpr int kBlurAlpha = kBlurChannel3;
// The two values callers use: every channel, and alpha only.
constexpr int kBlurAllChannels = 0x100 | kBlurColour | kBlurAlpha;  // 271
constexpr int kBlurAlphaOnly = 0x100 | kBlurAlpha;                  // 264

// Blurs the w x h image src into dst with a Gaussian of standard deviation
// sigma (in pixels), separably (down the columns and across the rows).
// Pixels beyond the border repeat the edge pixel. Results are rounded to the
// nearest level.
//
// Sigma below 4 uses the sampled kernel exp(-d^2 / 2 sigma^2) cut at
// ceil(4 sigma) and normalised, in fixed point (weights in units of 2^-15,
// the intermediate in 1/128 of a level); larger sigma uses a fourth-order
// recursive filter whose cost does not depend on sigma. Both stay within a
// few hundredths of a level of the full sampled kernel before rounding.
// Results do not depend on the thread count.
//
// src and dst may be the same image. Returns 1 on success; 0 on bad
// arguments (null buffers, non-positive sizes, bytes per pixel outside
// 1..4, rows shorter than width x bytes per pixel, sigma not a positive
// finite number), or when no working memory can be had; dst is then
// untouched.
int gaussian_blur(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
                  int dstRowBytes, double sigma, int channelFlags);

// True for the sigmas gaussian_blur accepts. Callers whose sigma comes from
// a slider test it first: a slider that asks for no blur is not a failure.
inline bool blur_sigma_usable(double sigma) { return sigma > 0.0 && sigma < 1.0e300; }

// Tests: makes both ways of blurring use their portable code even where the
// vector code could run (both give the same bits).
void gaussian_blur_force_portable(bool on);

}  // namespace tvn::imaging
