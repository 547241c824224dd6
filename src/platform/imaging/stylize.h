// Stylize filters of the catalogue: halftone screens, mosaic tiles, crackle,
// fingerprint ridges and a gauze soft focus. Each returns 1 on success and 0
// on bad arguments (null buffers, non-positive sizes, short rows,
// non-finite amounts) or when no working memory can be had.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// In place on RGB pixels (bpp 3 or 4; a fourth byte kept): each dot x dot
// cell (dot held to 1..256) becomes a round dot of ink on white paper whose
// area is the cell's mean darkness, edges anti-aliased over one pixel.
// `mono` 0 screens each colour channel on its own; otherwise the luma is
// screened and the three channels take the same dot.
int halftone(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int dot, int mono);

// In place: every block x block tile (block at least 1; edge tiles as far as
// the picture goes) takes the rounded mean of its pixels, every channel.
int mosaic(uint8_t* pixels, int w, int h, int bpp, int rowBytes, int block);

// RGB24: the picture cracked along the borders of random cells about
// `size` pixels across (held to 2..1000; one feature point a cell, placed
// from `seed`): pixels within a pixel of a border are darkened by
// `strength` percent (held to 0..100), or lightened when `lighten` is
// non-zero. dst may be src.
int crackle_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, int strength,
                int size, int lighten, uint32_t seed);

// Grey plane -> grey plane: the plane's levels drawn as ridges, `ridges`
// (held to 1..255) light-dark cycles over the range 0..255, after a
// Gaussian smoothing of sigma 0.5 + smoothing (held to 0..50). `invert`
// non-zero swaps ridges and valleys.
int fingerprint(const uint8_t* plane, int w, int h, int planeRowBytes, uint8_t* out, int outRowBytes, double ridges,
                int smoothing, int invert);

// RGB24 soft focus through gauze: the picture blurred with sigma
// spread x 20 (spread held to 0.01..1), lifted towards white by `lift`
// (0..1), and mixed over the picture by `mix` (0..1); `mode` non-zero lets
// the gauze only lighten.
int gauzy_rgb(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst, int dstRowBytes, double spread,
              double mix, double lift, int mode);

}  // namespace tvn::imaging
