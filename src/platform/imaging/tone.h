// Tone and colour adjustments of 8-bit images with 1 to 4 interleaved
// channels (grey, grey + alpha, RGB, RGBA).
//
// Unless a routine says otherwise: the colour channels change and alpha is
// kept; the image is changed in place; the result does not depend on the
// thread count; the routine returns 1 on success and 0 on bad arguments
// (null pixels, non-positive sizes, bytes a pixel outside 1..4, rows shorter
// than width x bytes a pixel), leaving the image as it was. `flags`
// arguments are accepted for the call sites that pass them and do not change
// the result unless a routine says so.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Brightness and contrast, each -1..1 (held to the range), 0 leaving the
// image alone. The usual curve about mid grey: v' = (v - 127.5) * k + 127.5
// + brightness * 255 with k = 1 + contrast for contrast <= 0 and
// 1 / (1 - contrast) above (contrast 1 is a hard threshold at mid grey).
int adjust_brightness_contrast(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double brightness,
                               double contrast, int flags);

// Gamma: v' = 255 (v / 255)^(1 / gamma). Gamma above 1 lightens the mid
// tones, below darkens, 1 is the identity; gamma is held to 0.01..100.
int adjust_gamma(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double gamma, int flags);

// Saturation: each colour channel moved away from (factor > 1) or toward
// (0..1) the pixel's luma by `factor`: c' = Y + (c - Y) * factor; 1 is the
// identity, 0 gives grey, a negative factor gives the complementary
// colours. Grey images are left alone.
int modify_saturation(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double factor);

// Histogram equalisation: values mapped through the cumulative histogram
// cdf onto low..high (swapped when low > high; both held to 0..255):
// v' = low + (high - low) * (cdf(v) - cdf(min)) / (N - cdf(min)), so the
// result's cumulative histogram is as straight as the image allows. The
// brightness form equalises the brightness ((r + g + b) / 3) and scales the
// colour channels of each pixel by the same ratio (hue kept); the
// per-channel form equalises each colour channel by its own histogram.
// Alpha is never equalised. A histogram with a single occupied value has
// nothing to spread and is left alone.
int brightness_histogram_equalize(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high,
                                  int flags);
int histogram_equalize(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high, int flags);

// Histogram stretch: the occupied range, after cutting lowPercent of the
// pixels at the dark end and highPercent at the light end (each held to
// 0..100), is mapped linearly onto 0..255. The brightness form uses one
// mapping (of the brightness histogram) for every colour channel; the
// per-channel form stretches each colour channel by its own histogram. An
// image whose range is a single value, or cuts that together take every
// pixel, leave the image alone.
int brightness_histogram_stretch(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                                 double highPercent, int reserved, int flags);
int histogram_stretch(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                      double highPercent, int reserved, int flags);
// As the brightness stretch, on the lightness of each pixel in HSL: hue and
// saturation are kept. 3- and 4-byte pixels only.
int brightness_histogram_stretch_hsl(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double lowPercent,
                                     double highPercent, int flags);

// Tint: the pixel's luma laid onto the hue `hue` degrees (any value, taken
// modulo 360): c' = HSLToRGB(hue, 0.5, Y / 255). 3- and 4-byte pixels.
int adjust_tint(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int hue, int flags);

// Colour balance: three shifts (cyan-red, magenta-green, yellow-blue, each
// -100..100, held) for the shadows, the mid tones and the highlights, each
// weighted by the channel value's tone ((1-t)^2, 2t(1-t), t^2 with
// t = v / 255), plus a lightness shift (-100..100) for all. A shift of s
// moves a fully weighted channel by s levels. 3- and 4-byte pixels.
int adjust_color_balance(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int shadowR, int shadowG,
                         int shadowB, int midR, int midG, int midB, int highR, int highG, int highB,
                         int lightness, int flags);

// Duotone: the luma Y of each pixel mapped onto the ramp black -> colour ->
// white (the colour at Y = 127.5). The colour is packed r + g * 256 +
// b * 65536. 3- and 4-byte pixels.
int duotone(uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint32_t colour, int flags);

// Vibrance: saturation raised (amount > 0) or lowered (< 0) by a factor
// 1 + amount / 10 * (1 - s), s = (max - min) / max the pixel's saturation:
// dull colours move most, fully saturated ones not at all. amount is held
// to -10..10. 3- and 4-byte pixels.
int vibrance(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double amount, int flags);

// Local tone mapping of src into dst (both 3- or 4-byte, alpha copied): the
// log luminance is split into a base (a blur of about `size` / 4 pixels) and
// the detail on it; the base is compressed by `compression` (0.1..1, 1
// keeping it), the detail kept and amplified by 1 + detail / 100 (detail
// 0..100), and the result scaled so that the brightest base maps to white.
// Every colour channel follows its pixel's luminance change.
int tone_mapping(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                 double size, int detail, double compression, int flags);

// Contrast mask: the negative of the image's luma, blurred with a Gaussian
// of `radius` pixels, laid over the image in soft light (or, when `strong`
// is non-zero, in overlay): shadows open up and highlights come down.
int contrast_mask_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int strong, double radius,
                        int flags);

// Invert: every colour channel becomes 255 - v.
int invert_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int flags);

// Posterize a 3-byte image to `levels` levels a channel (held to 2..255):
// v' = round(round(v (levels - 1) / 255) * 255 / (levels - 1)).
int posterize_rgb(uint8_t* pixels, int w, int h, int rowBytes, int flags, int levels = 4);

// Solarize: every colour channel above `threshold` inverted (v' = 255 - v).
int solarize_image(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int flags, int threshold = 127);

// Threshold on luma: pixels darker than `low` go black, lighter than `high`
// white, those between follow a straight ramp (low >= high: one hard
// threshold at low). Both held to 0..255. Bits 0..2 of `flags` pick the
// colour channels written (15: all); alpha is never changed.
int threshold_filter(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int low, int high, int flags);

// Watercolour tint of a 3-byte image src into dst: colours softened (a small
// blur), lifted toward the paper and made more vivid, mixed with the source
// by `amount` (0..1, held). Options: 1 darkens the edges of colour areas as
// pigment pooling does, 2 adds the paper's grain (a fixed pattern).
int watercolor_tint_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                        double amount, int options);

// Grey plane of an image: luma of each pixel (usual weights, rounded) into
// an 8-bit plane with `planeRowBytes` a row.
int image_to_grayscale_8bit(const uint8_t* pixels, int w, int h, int bpp, int rowBytes, uint8_t* plane,
                            int planeRowBytes, int flags);

// Interleaves `count` (1..4) planes of planeRowBytes a row into dst
// (count bytes a pixel). Planes may repeat (three pointers to one grey plane
// make a grey RGB image).
int combine_image_channels(const uint8_t* const* planes, int w, int h, int count, int planeRowBytes,
                           uint8_t* dst, int dstRowBytes);

}  // namespace tvn::imaging
