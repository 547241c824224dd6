// The per-layer cycle of the whole-page geometry operations: every non-empty
// slot from 1 to TopLayerIndex is read as a page-sized RGBA32 block,
// transformed into a block of the new geometry and rebuilt at the new size.
#pragma once
#include <cstdint>
#include <functional>

namespace tvn {

// What a geometry operation produces for one layer: `out` is outW x outH
// RGBA32 pixels (rows outW * 4 bytes). The callback returns false when its
// routine failed; that layer then keeps its pixels and size.
using LayerTransform = std::function<bool(int32_t slot, const uint8_t* page, uint8_t* out)>;

// The same operation done on a page-sized layer's own 16-bit pixels (rows
// of PageWidth * 4 values) straight into the new layer's (rows of outW * 4
// values, freshly allocated and not yet written). It must leave exactly the
// values the 8-bit cycle leaves (the 8-bit results in the high bytes, low
// bytes 0): the result is that of the cycle while its two page-sized 8-bit
// copies are saved. Returns false when its routine failed.
using LayerMove = std::function<bool(const uint16_t* pixels, uint16_t* out)>;

// Clears the low byte of `values` 16-bit values: what a round trip through
// 8 bits leaves of them.
void KeepHighBytes(uint16_t* pixels, int64_t values);

// Rebuilds every layer at layerW x layerH from the transformed block (its
// outW x outH pixels at the top-left; the rest of a larger layer starts as a
// new slot does: opaque white for the background, transparent otherwise).
//
// New layers are built before any old one is freed, so a call that cannot
// get memory for all of them changes nothing it has not finished: when one
// allocation fails, the layers built so far are put in place (freeing their
// old pixels) and the remaining ones go through the delete, create and load
// order one at a time.
//
// Does nothing (returns false) for sizes outside 1..kMaxPageSide, an empty
// page or when either working block cannot be allocated. Layer options
// (lockAlpha included) are left as they were.
//
// `move` (optional) is used instead of transform for a layer of the page's
// size when the new layer is exactly the transformed block (outW x outH =
// layerW x layerH).
bool RebuildLayers(int32_t layerW, int32_t layerH, int32_t outW, int32_t outH, const LayerTransform& transform,
                   const LayerMove& move = nullptr);

// Sizes a layer may take.
bool GeometrySizeValid(int32_t w, int32_t h);

}  // namespace tvn
