// The transform engine: one process-wide list of inverse mappings (output
// pixel -> source position) and a process that samples a source image
// through it.
//
// Transforms are added for an image of w x h pixels and applied in the
// order they were added: the output position goes through the first, the
// position it gives through the second, and so on. Positions are pixel
// centres (x + 0.5, y + 0.5). Centre offsets (cx, cy) place a transform's
// centre at ((w + cx) / 2, (h + cy) / 2): 0 is the image centre, -w and w
// its left and right edges. Every add returns 1, or 0 on bad arguments
// (non-positive sizes, numbers that are not finite, a null plane) or when
// the list is full (64 transforms); a failed add leaves the list as it was.
//
// The list belongs to the host's thread, like the library it stands for;
// the process itself runs on the thread team and gives the same result at
// any thread count.
#pragma once
#include <cstdint>

namespace tvn::imaging {

void clear_all_transforms();

// Shift by (dx, dy). With `wrap` non-zero positions wrap around the image
// (a seamless scroll); otherwise what is shifted in is uncovered.
int add_offset_transform(int w, int h, double dx, double dy, int wrap);
// Pinch (amount > 0) or bulge (< 0) inside `radius` around the centre;
// amount -100..100.
int add_pinch_transform(int w, int h, double radius, double amount, double cx, double cy);
// Concentric ripples inside `radius`: displacement along the radius of
// `amplitude` pixels with the given wavelength. `mode` 1 fades them out
// toward the radius.
int add_ripple_transform(int w, int h, double radius, double amplitude, double wavelength, double cx,
                         double cy, int mode);
// Twist by `angle` degrees at the centre fading to none at `radius`.
int add_spin_transform(int w, int h, double radius, double angle, double cx, double cy);
// A twist whose angle swings `waves` times between -angle and angle from the
// centre out to `radius`.
int add_spin_wave_transform(int w, int h, double radius, double angle, double waves, double cx, double cy);
// Sine waves of `amplitude` pixels and `wavelength` pixels (at least 2):
// mode 0 shifts rows sideways, 1 columns up and down, 2 both.
int add_wave_transform(int w, int h, double amplitude, double wavelength, int mode);
// A "wow" swirl: rings rotating alternately, `radius` the ring size; mode 1
// turns the other way.
int add_wow_transform(int w, int h, double radius, int mode);
// Zig-zag: triangle-wave displacement of `amplitude` pixels with `count`
// teeth across the image; mode 0 horizontal, 1 vertical, 2 radial.
int add_zig_zag_transform(int w, int h, double amplitude, int count, int mode);
// Elliptical sphere of radii rx, ry around the centre: inside, mode 0
// bulges the picture outward as onto a ball, other modes squeeze it inward;
// outside it is left as it is.
int add_elliptical_transform(int w, int h, double rx, double ry, double cx, double cy, int mode);
// A magnifying lens of `radius` around the centre: twice the size at the
// centre, none at the rim.
int add_lens_transform(int w, int h, double radius, double cx, double cy);
// Marble veins: a sine of the diagonal perturbed by smooth noise of
// `turbulence` strength, displacing by up to xAmount and yAmount pixels.
int add_marble_transform(int w, int h, double turbulence, double xAmount, double yAmount);
// Displacement by smooth (Perlin) noise of feature size `scale` pixels, up to
// xAmount and yAmount pixels.
int add_perlin_displacement_transform(int w, int h, double scale, double xAmount, double yAmount);
// Displacement by the slope of a height plane (8-bit, pw x ph, row stride
// pw, tiled when smaller than the image): each pixel is pushed along the
// height gradient by amount / 255 pixels per level of slope. The plane is
// copied; the caller may free it after the add.
int add_bump_map_displacement_transform(int w, int h, double amount, const uint8_t* plane, int pw, int ph);
// Random scatter by up to `amount` pixels (frosted glass), from a fixed
// pattern so that a run repeats.
int add_random_transform(int w, int h, double amount);

// Samples src through the list into dst (same size, same bytes a pixel, 1 to
// 4): `sampling` 0 nearest, any other value bilinear. Positions outside the
// source get `fill` (byte c = bits 8c..8c+7: r + g * 256 + b * 65536 +
// a * 16777216). An empty list copies. Overlapping src and dst are refused.
// Returns 1, or 0 on bad arguments, when the list was made for another
// image size, or without working memory.
int transform_process(const uint8_t* src, int w, int h, int bpp, int srcRowBytes, uint8_t* dst,
                      int dstRowBytes, int sampling, uint32_t fill, int flags);

// The older library's calls: the same engine, with (rows, bytes a pixel,
// sampling, fill) in that library's order.
inline void clear_all_transforms_legacy() { clear_all_transforms(); }
inline int transform_process_legacy(const uint8_t* src, int w, int h, int srcRowBytes, uint8_t* dst,
                                    int dstRowBytes, int bpp, int sampling, uint32_t fill) {
  return transform_process(src, w, h, bpp, srcRowBytes, dst, dstRowBytes, sampling, fill, 0);
}

}  // namespace tvn::imaging
