// The transform engine: a list of inverse mappings (output pixel -> source
// position) applied to an image in one pass. The list is global, as the
// library's was: clear it, add transforms, process.
#pragma once
#include <cstdint>

namespace tvn::imaging {

// Empties the list. Always succeeds (returns 1).
int clear_all_transforms();

// Shifts the picture by (dx, dy): output (x, y) reads source (x - dx, y - dy).
// wrap non-zero wraps positions around the w x h image (the picture leaving
// one edge comes back at the other); 0 leaves what the picture does not
// reach to the fill colour. Returns 1, or 0 for non-positive sizes or a
// non-finite shift.
int add_offset_transform(int w, int h, double dx, double dy, int wrap);

// Displaces by the slope of a height map: output (x, y) reads the source at
// (x + amount x sx, y + amount x sy), where sx and sy are the central
// differences of the map (pw x ph bytes, rowBytes apart, tiled over the image
// when smaller) scaled to -1..1. The map is copied: the caller may free it.
// Returns 1, or 0 for a null map, non-positive sizes, rows shorter than pw or
// a non-finite amount.
int add_bump_map_displacement_transform(int w, int h, double amount, const uint8_t* map, int rowBytes, int pw,
                                        int ph);

// Runs the list over src (w x h, bytesPerPixel 8-bit channels 1..4) into
// dst (rows dstRowBytes apart; not the same memory as src). Positions pass
// through the transforms in the order they were added. mode 0 samples the
// nearest pixel, any other mode bilinearly. Positions outside the image give
// `fill` (channel c = byte c of fill) unless a wrapping offset brought them
// back in. An empty list copies. Returns 1 on success, 0 on bad arguments.
int transform_process(const uint8_t* src, int w, int h, int bytesPerPixel, int srcRowBytes, uint8_t* dst,
                      int dstRowBytes, int mode, uint32_t fill, int reserved);

}  // namespace tvn::imaging
