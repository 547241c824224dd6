// Noise: added to a picture with a named distribution, or generated as a
// picture. Every routine takes the effect's seed and draws each value from
// a hash of (seed, pixel, channel), so the same seed gives the same bytes
// on any thread count and any split of the rows.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// In place, adds noise of the named distribution with the given variance
// (in levels squared; held to 0..65025) to the channels `channelFlags`
// selects (bit c for channel c), rounded and clamped to 0..255. `mono`
// non-zero adds one draw to every selected channel of a pixel (grey noise);
// 0 draws each channel on its own. Gaussian and uniform noise are centred
// on `mean`; the exponential and Rayleigh noise are shifted so that their
// mean is 0 (the picture keeps its tone) and keep their one-sided shape.
// Return 1, or 0 on bad arguments (null pixels, non-positive sizes, bytes
// per pixel outside 1..4, short rows, non-finite amounts).
int add_gaussian_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, double mean, int mono,
                       int channelFlags, uint32_t seed);
int add_negative_exponential_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                                   int channelFlags, uint32_t seed);
int add_rayleigh_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, int mono,
                       int channelFlags, uint32_t seed);
int add_uniform_noise(uint8_t* pixels, int w, int h, int bpp, int rowBytes, double variance, double mean, int mono,
                      int channelFlags, uint32_t seed);

// Fills an RGB24 picture (bytes R, G, B) with `rgb` (red + green x 256 +
// blue x 65536) plus uniform noise of up to +-amount x 2.55 levels (amount
// held to 0..100). `type` 0 draws each channel on its own (coloured
// speckles); otherwise one draw moves all three (light and dark speckles
// of the colour).
int generate_colored_noise(uint8_t* rgb24, int w, int h, int rowBytes, uint32_t rgb, int amount, int type,
                           uint32_t seed);

// Fills a grey plane with value noise summed over `octaves` (1..16) layers,
// each of twice the frequency of the one before and `persistence` (0..1)
// times its weight; the first layer's cells are 1 + zoom x 16 pixels wide
// (zoom held to 0..10). Scaled to 0..255.
int generate_hugo_noise(uint8_t* plane, int w, int h, int rowBytes, int octaves, double zoom, double persistence,
                        uint32_t seed);

// Fills a grey plane with gradient (Perlin) noise over six octaves of
// 64-pixel base cells, each octave `persistence` (0..1) times the weight of
// the one before; 0 in the noise is grey 128.
int generate_perlin_noise(uint8_t* plane, int w, int h, int rowBytes, double persistence, uint32_t seed);

}  // namespace tvn::imaging
