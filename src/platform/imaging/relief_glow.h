// Relief and glow: shading by a light direction (emboss, bevel) and glows
// that follow the alpha edge of a layer's shape.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Embossing: the grey plane is a height field; its Sobel slope, scaled by
// `depth` (0 flat, held to 0..255), gives each pixel a surface normal, and
// the cosine between it and the light (azimuth in radians, 0 from the right
// and pi/2 from the top; elevation in radians above the picture) shades the
// texture: dst = texture x max(0, cos). A flat area gets texture x
// sin(elevation). texture and dst are RGB24 and may be the same image.
// Returns 1, or 0 on bad arguments (null buffers, non-positive sizes,
// short rows, non-finite angles).
int emboss_rgb(const uint8_t* plane, int w, int h, int planeRowBytes, double azimuth, double elevation, int depth,
               const uint8_t* texture, int textureRowBytes, uint8_t* dst, int dstRowBytes);

// In place, a bevelled frame `width` pixels wide round the picture: each
// pixel within the frame slopes down towards its nearest border, and is lit
// by a light from `angle` degrees (0 from the right, 90 from the top): faces
// turned towards it are lightened towards white by up to highlight / 255,
// faces turned away darkened towards black by up to shadow / 255.
// `softness` (0..255) makes the slope round off towards the inside instead
// of staying even; `rounding` (0..255) blends the faces of two borders near
// a corner instead of mitring them. bpp 3 or 4 (colour in bytes 0..2, a
// fourth byte kept). Width 0 changes nothing. Returns 1, or 0 on bad
// arguments.
int shade_bevel_edge(uint8_t* pixels, int w, int h, int rowBytes, int width, int bpp, int flags, double highlight,
                     double shadow, double softness, double rounding, int angle);

// In place on RGBA pixels: a glow of `colour` (red + green x 256 + blue x
// 65536) along the alpha edge of the shape. The inner glow tints the colour
// of pixels inside the shape near its edge (alpha kept); the outer glow lays
// a halo under the shape, outside its edge, raising alpha there. The glow
// is a Gaussian of the shape's edge with sigma size / 2, at full strength
// on the edge, times `opacity` (0..1). Size 0 changes nothing; a fully
// transparent layer has no edge, so it stays. The last two arguments are
// accepted for the call sites that pass them. Return 1, or 0 on bad
// arguments or when no working memory can be had.
int inner_glow_rgba(uint8_t* pixels, int w, int h, int rowBytes, int size, double opacity, uint32_t colour, int mode,
                    int flags);
int outer_glow_rgba(uint8_t* pixels, int w, int h, int rowBytes, int size, double opacity, uint32_t colour, int mode,
                    int flags);

}  // namespace tvn::imaging
